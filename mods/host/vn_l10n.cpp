// The localise rule. A translation comes from a downloaded language pack and
// callers may use the result as a printf format with their own arguments, so
// it is only taken when it could not make printf read arguments the caller
// did not pass, or write through one (%n).
#include "host/vn_l10n.h"

#include <cstring>

#include "host/vn_services.h"
#include "vn_lang/vn_lang_api.h"

namespace {

bool IsIn(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

enum class Step { kNone, kPercent, kConversion, kStray, kCut };

// Reads what starts at the '%' at `*at`: a literal "%%", a conversion (its
// whole text is [*start, *at) afterwards), a '%' that begins no conversion
// (stray), or a conversion cut off by the end of the text.
Step NextPercent(const char** at, const char** start) {
    const char* p = std::strchr(*at, '%');
    if (p == nullptr) return Step::kNone;
    *start = p;
    if (p[1] == '%') {
        *at = p + 2;
        return Step::kPercent;
    }
    const char* q = p + 1;
    while (IsIn(*q, "-+ #0")) ++q;
    if (*q == '*') {
        ++q;
    } else {
        while (*q >= '0' && *q <= '9') ++q;
    }
    if (*q == '.') {
        ++q;
        if (*q == '*') {
            ++q;
        } else {
            while (*q >= '0' && *q <= '9') ++q;
        }
    }
    while (IsIn(*q, "hljztL")) ++q;
    if (*q == '\0') return Step::kCut;
    if (IsIn(*q, "diuoxXfFeEgGaAcspn")) {
        *at = q + 1;
        return Step::kConversion;
    }
    *at = p + 1;
    return Step::kStray;
}

// The next conversion of the source as the rule scans it: "%%" and stray '%'
// are passed over, a cut conversion ends the scan. False when none is left.
bool NextSourceConversion(const char** at, const char** start) {
    for (;;) {
        switch (NextPercent(at, start)) {
        case Step::kConversion:
            return true;
        case Step::kPercent:
        case Step::kStray:
            continue;
        case Step::kNone:
        case Step::kCut:
            return false;
        }
    }
}

}  // namespace

const char* vn_l10n_ui(const char* source) {
    if (source == nullptr) return source;
    const auto* api = static_cast<const VnInterfaceTextApi*>(
        vn_service_get(VN_INTERFACE_TEXT_SERVICE, VN_INTERFACE_TEXT_VERSION));
    if (api == nullptr || api->localize == nullptr) return source;
    const char* translation = api->localize(source);
    if (translation == nullptr) return source;

    const char* s = source;
    const char* t = translation;
    for (;;) {
        const char* s_start = nullptr;
        const bool s_has = NextSourceConversion(&s, &s_start);
        // The translation is read strictly: every '%' must be "%%" or a whole
        // conversion.
        Step t_step;
        const char* t_start = nullptr;
        do {
            t_step = NextPercent(&t, &t_start);
        } while (t_step == Step::kPercent);
        if (t_step == Step::kStray || t_step == Step::kCut) return source;
        const bool t_has = t_step == Step::kConversion;
        if (!s_has && !t_has) return translation;
        if (s_has != t_has) return source;
        const size_t s_len = static_cast<size_t>(s - s_start);
        const size_t t_len = static_cast<size_t>(t - t_start);
        if (s_len != t_len || std::memcmp(s_start, t_start, s_len) != 0) return source;
        if (s[-1] == 'n') return source;
    }
}
