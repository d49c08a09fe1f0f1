// The program as a player who passes the title whenever it comes (the
// presser of title_presser.h), then leaves the pad alone. Everything else is
// the program itself. For the window tests that run the game past the title.
//
//   title_press_driver ARGS...   (the program's own arguments)
#include <vector>

#include "boot/host/host_main.h"
#include "title_presser.h"

int main(int argc, char** argv) {
    std::vector<char*> args = TitlePresserStart(argc, argv);
    return Host_Main(static_cast<int>(args.size()) - 1, args.data());
}
