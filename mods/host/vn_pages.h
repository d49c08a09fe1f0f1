// The descriptions and sort orders of the built-in settings pages that
// several mods share ("DU Devidizadido" and the topics below it). They give
// those pages their help text and place wherever their rows come from.
#pragma once

struct VnPageDescription {
    const char* path;  // the top page's name; a sub-page's path below it
    const char* description;
    int order;  // among sibling pages, smaller first
};

// Generated at build time from tools/data/vn_pages.tsv so the texts are typed
// once: the top page, and its sub-pages, parents before their children,
// ending with a null path.
extern const VnPageDescription kVnBuiltinTopPage;
extern const VnPageDescription kVnBuiltinSubPages[];

// Registers the descriptions of the built-in pages; the host start calls it
// once, after the settings file is loaded.
void vn_pages_describe();
