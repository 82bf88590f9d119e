// Decorations from the resource libraries (frames, artistic overlays, objects, textures,
// toned looks, film strips, light effects and further graphics) and custom frames: the
// handlers of the Effects menu's decoration items and of the side bar's "Graphics" group
// belong here, with their rows in the menu table of mainform_menus.cpp.
#include "mainform.h"
