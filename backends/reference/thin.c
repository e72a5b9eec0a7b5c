/* A threading layer with nothing of its own: the reference routines run on
 * the calling thread and need no threading runtime. */
