// The built-in pages' descriptions, registered the way a mod registers its
// own pages, so the panel finds them beside the mods' pages.
#include "vn_pages.h"

#include "vn_mod_menu.h"

void vn_pages_describe() {
    vn_menu_begin(kVnBuiltinTopPage.path);
    vn_menu_top_page(kVnBuiltinTopPage.path, kVnBuiltinTopPage.description, kVnBuiltinTopPage.order);
    for (const VnPageDescription* page = kVnBuiltinSubPages; page->path; ++page)
        vn_menu_page(page->path, page->description, page->order);
    vn_menu_begin(nullptr);
}
