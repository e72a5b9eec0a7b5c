/* A layer of the base set with nothing of its own: the reference routines
 * need no core services and no threading runtime. */
