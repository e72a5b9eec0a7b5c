/* The routines of the reference libraries a program may replace: the slot
 * of each in libref_process.so, the name the libraries call, and the
 * program's name of its 8-byte integer form (the error handlers take their
 * integer by value: one definition serves both widths).  Slot 0, xerbla_,
 * is bound to the process's own xerbla_ when the namespace opens; the
 * interface layer fills the others. */
#ifndef AXO_REF_ROUTINES_H
#define AXO_REF_ROUTINES_H

#define AXO_REF_ROUTINES(X)                                                                                            \
    X(0, xerbla_, xerbla_)                                                                                             \
    X(1, cblas_xerbla, cblas_xerbla)                                                                                   \
    X(2, LAPACKE_xerbla, LAPACKE_xerbla)                                                                               \
    X(3, ilaenv_, ilaenv_64_)                                                                                          \
    X(4, ilaenv2stage_, ilaenv2stage_64_)                                                                              \
    X(5, iparam2stage_, iparam2stage_64_)                                                                              \
    X(6, iparmq_, iparmq_64_)
enum { AXO_REF_ROUTES = 7 };

#endif
