// Runs coprocessor commands for the differential test.
//
// Input: one line per case, 65 hexadecimal words separated by white space:
// data registers 0..31, control registers 0..31, then the command word.
// For each line the control registers are written in order, then the data
// registers, the command runs, and one line of 64 words comes back: data
// registers 0..31 then control registers 0..31, each as eight lower-case hex
// digits, separated by single spaces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumo/gte.h"

namespace {

constexpr int kWordsIn = 65;
constexpr int kWordsOut = 64;
constexpr unsigned kBad = 0x100;

struct HexTable {
  unsigned value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = kBad;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<unsigned>(c - 'A' + 10);
  }
};
constexpr HexTable kHex;

unsigned HexValue(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

// Eight hex digits in one 64-bit word, most significant digit first in
// memory: the runner moves gigabytes of them.
void PutHex(char* out, unsigned v) {
  uint64_t n = (static_cast<uint64_t>(v & 0xFFFF) << 32) | (v >> 16);
  n = ((n & 0x000000FF000000FFull) << 16) | ((n & 0x0000FF000000FF00ull) >> 8);
  n = ((n & 0x000F000F000F000Full) << 8) | ((n & 0x00F000F000F000F0ull) >> 4);
  uint64_t letters = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  n += 0x3030303030303030ull + letters * ('a' - '0' - 10);
  std::memcpy(out, &n, 8);
}

// Reads eight hex digits; false when any of them is not one.
bool GetHex(const char* p, unsigned* v) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  uint64_t n = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 6) & 0x0101010101010101ull) * 9;
  n = ((n & 0x0F000F000F000F00ull) >> 8) | ((n & 0x000F000F000F000Full) << 4);
  n = ((n & 0x00FF000000FF0000ull) >> 16) | ((n & 0x000000FF000000FFull) << 8);
  unsigned value = static_cast<unsigned>(((n >> 32) & 0xFFFF) | ((n & 0xFFFF) << 16));
  // Valid digits are exactly those that come back from the value, up to
  // case, and have bit 5 or 6 set (which rules out control characters).
  char back[8];
  PutHex(back, value);
  uint64_t y;
  std::memcpy(&y, back, 8);
  constexpr uint64_t kCase = 0x2020202020202020ull;
  if ((x | kCase) != y || ((x | (x >> 1)) & kCase) != kCase) return false;
  *v = value;
  return true;
}

// Parses the usual line of 65 eight-digit words with single spaces.
bool ParseFixed(const char* p, const char* end, unsigned* w) {
  if (end - p != 9 * kWordsIn - 1) return false;
  for (int i = 0; i < kWordsIn; ++i, p += 9) {
    if (!GetHex(p, &w[i]) || (i + 1 < kWordsIn && p[8] != ' ')) return false;
  }
  return true;
}

// Parses any white-space separated hex words of up to eight digits.
bool ParseLoose(const char* p, const char* end, unsigned* w) {
  int n = 0;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p == end) break;
    if (HexValue(*p) == kBad || n == kWordsIn) return false;
    unsigned v = 0;
    int digits = 0;
    for (unsigned d; p < end && (d = HexValue(*p)) != kBad; ++p) {
      v = (v << 4) | d;
      if (++digits > 8) return false;
    }
    w[n++] = v;
  }
  return n == kWordsIn;
}

// Runs one case; returns false on a malformed line.
bool RunLine(const char* p, const char* end, char* out) {
  unsigned w[kWordsIn];
  if (!ParseFixed(p, end, w) && !ParseLoose(p, end, w)) return false;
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

// The runner allocates a few buffers and exits; scanning the whole program
// for leaks at exit would cost more than the commands.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
  // Lines are read into a fixed window and answered into a fixed buffer, so
  // that the run costs the same for any number of lines.
  constexpr size_t kWindow = 1 << 22;
  static char in[kWindow];
  static char out[kWindow];
  size_t filled = 0;
  size_t out_used = 0;
  long line_no = 0;
  bool eof = false;
  while (!eof || filled > 0) {
    if (!eof) {
      size_t n = std::fread(in + filled, 1, kWindow - filled, stdin);
      filled += n;
      eof = n == 0;
    }
    size_t start = 0;
    for (;;) {
      const char* p = in + start;
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', filled - start));
      if (!nl && !(eof && start < filled)) break;
      const char* line_end = nl ? nl : in + filled;
      ++line_no;
      if (out_used + 9 * kWordsOut > kWindow) {
        std::fwrite(out, 1, out_used, stdout);
        out_used = 0;
      }
      if (!RunLine(p, line_end, out + out_used)) {
        std::fprintf(stderr, "gte_run: malformed input line %ld\n", line_no);
        return 2;
      }
      out_used += 9 * kWordsOut;
      start = nl ? static_cast<size_t>(nl - in) + 1 : filled;
    }
    if (start == 0 && filled == kWindow) {
      std::fprintf(stderr, "gte_run: input line %ld too long\n", line_no + 1);
      return 2;
    }
    std::memmove(in, in + start, filled - start);
    filled -= start;
  }
  std::fwrite(out, 1, out_used, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
