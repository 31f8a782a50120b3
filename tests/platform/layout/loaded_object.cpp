// A shared object for the layout tests to load by a relative name.

extern "C" int plenix_layout_loaded_object() { return 1; }
