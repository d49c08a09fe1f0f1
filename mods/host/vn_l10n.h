// Offering English interface text to the language mod before it is shown.
#pragma once

// The text to show for the English UI text `source`: the "interface_text"
// service's translation when there is one and it is a safe stand-in for the
// source as a printf format (the same conversions in the same order, no %n,
// and no stray '%'), else `source` itself (NULL stays NULL).
const char* vn_l10n_ui(const char* source);
