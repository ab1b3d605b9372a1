#pragma once
// Icons by resource number. Each icon is one of our own SVG drawings, compiled
// into the program under ":/icons/<id>.svg"; a loaded language library may bring
// its own drawing of the same number ("icons/<id>.svg" in the library), which is
// used first. GUI thread only (the cache is not guarded).
#include <QIcon>

// The icon of resource id, rendered for 16x16 and 32x32 (high-density screens);
// a null icon for a number without a drawing.
QIcon LoadIcon(int id);

// Image image (0 the first) of the main toolbar's strip, from its own drawing
// ":/icons/toolbar-<image>.svg"; a null icon for an image without one.
QIcon LoadToolbarImage(int image);

// Forgets the rendered icons, so that the next LoadIcon looks again (after a
// language library was loaded or unloaded).
void ClearIconCache();
