/* A resource-only module: only long_names.rc matters. */
int applet_long_names;
