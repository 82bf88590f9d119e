// Text captions and clip-art pictures as movable objects: the Add Text and Add Clipart tools
// and the object commands belong here, with their rows in the menu table of
// mainform_menus.cpp.
#include "mainform.h"
