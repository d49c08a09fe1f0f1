// Runs coprocessor commands for the differential test.
//
// Input: one line per case, 65 hexadecimal words separated by white space:
// data registers 0..31, control registers 0..31, then the command word.
// For each line the control registers are written in order, then the data
// registers, the command runs, and one line of 64 words comes back: data
// registers 0..31 then control registers 0..31, each as eight lower-case hex
// digits, separated by single spaces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/gte.h"

namespace {

constexpr int kWordsIn = 65;
constexpr int kWordsOut = 64;

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PutHex(char* out, unsigned v) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[v & 0xF];
    v >>= 4;
  }
}

// Runs one case; returns false on a malformed line.
bool RunLine(const char* p, const char* end, char* out) {
  unsigned w[kWordsIn];
  int n = 0;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p == end) break;
    int d = HexValue(static_cast<unsigned char>(*p));
    if (d < 0 || n == kWordsIn) return false;
    unsigned v = 0;
    int digits = 0;
    for (; p < end && (d = HexValue(static_cast<unsigned char>(*p))) >= 0; ++p) {
      v = (v << 4) | static_cast<unsigned>(d);
      if (++digits > 8) return false;
    }
    w[n++] = v;
  }
  if (n != kWordsIn) return false;
  for (unsigned i = 0; i < 32; ++i) Lumo_GteCtrlWrite(i, w[32 + i]);
  for (unsigned i = 0; i < 32; ++i) Lumo_GteDataWrite(i, w[i]);
  Lumo_GteCommand(w[64]);
  for (unsigned i = 0; i < 32; ++i) {
    PutHex(out + 9 * i, Lumo_GteDataRead(i));
    out[9 * i + 8] = ' ';
  }
  for (unsigned i = 0; i < 32; ++i) {
    PutHex(out + 9 * (32 + i), Lumo_GteCtrlRead(i));
    out[9 * (32 + i) + 8] = ' ';
  }
  out[9 * kWordsOut - 1] = '\n';
  return true;
}

}  // namespace

int main() {
  std::vector<char> in(1 << 20);
  std::string pending;
  std::vector<char> out;
  out.reserve(1 << 20);
  char line_out[9 * kWordsOut];
  long line_no = 0;
  for (;;) {
    size_t got = std::fread(in.data(), 1, in.size(), stdin);
    if (got == 0) break;
    pending.append(in.data(), got);
    size_t start = 0;
    for (;;) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      ++line_no;
      const char* p = pending.data() + start;
      if (!RunLine(p, pending.data() + nl, line_out)) {
        std::fprintf(stderr, "gte_run: malformed input line %ld\n", line_no);
        return 2;
      }
      out.insert(out.end(), line_out, line_out + sizeof line_out);
      start = nl + 1;
    }
    pending.erase(0, start);
    if (out.size() >= (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  if (!pending.empty()) {
    ++line_no;
    if (!RunLine(pending.data(), pending.data() + pending.size(), line_out)) {
      std::fprintf(stderr, "gte_run: malformed input line %ld\n", line_no);
      return 2;
    }
    out.insert(out.end(), line_out, line_out + sizeof line_out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
