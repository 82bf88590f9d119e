// Picture composition: blends, layers and overlay objects over the engine's bitmaps.
