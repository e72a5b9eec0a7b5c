! Calls BLAS routines through the library the way a Fortran program does and
! reports what reached the recording stand-ins.  Character arguments are
! longer than one, so the caller's own hidden lengths (2, 5, 7, ...) differ
! from the lengths of 1 that must arrive.
program fortran_blas
  use, intrinsic :: iso_c_binding
  implicit none
  interface
    subroutine rec_reset() bind(C, name='rec_reset')
    end subroutine
    subroutine rec_report(label, n, want, low32, nextra) bind(C, name='rec_report')
      import :: c_char, c_int, c_int64_t
      character(kind=c_char), dimension(*), intent(in) :: label
      integer(c_int), value :: n, nextra
      integer(c_int64_t), dimension(*), intent(in) :: want
      integer(c_int64_t), value :: low32
    end subroutine
    subroutine rec_print_real(label, x) bind(C, name='rec_print_real')
      import :: c_char, c_double
      character(kind=c_char), dimension(*), intent(in) :: label
      real(c_double), value :: x
    end subroutine
    subroutine rec_print_int(label, x) bind(C, name='rec_print_int')
      import :: c_char, c_int64_t
      character(kind=c_char), dimension(*), intent(in) :: label
      integer(c_int64_t), value :: x
    end subroutine
  end interface

  double precision, external :: ddot
  integer, external :: dgemm_pack_get_size
  integer(c_int64_t), parameter :: all64 = 0_c_int64_t

  character(len=2) :: transa = 'NO'
  character(len=5) :: transb = 'TRANS', uplo = 'Upper'
  character(len=7) :: ident = 'AMATRIX'
  character(len=3) :: ta64 = 'NOT'
  character(len=4) :: tb64 = 'TRAN'
  integer :: m = 2, n = 3, k = 4, lda = 2, ldb = 3, ldc = 2, incx = 1, incy = 1
  integer :: group_count = 1, group_size(1) = [2], n_array(1) = [3], incx_array(1) = [1], incy_array(1) = [1]
  integer :: isz
  integer(8) :: m8 = 2, n8 = 3, k8 = 4, lda8 = 2, ldb8 = 3, ldc8 = 2
  integer(8) :: x_ptrs(2), y_ptrs(2)
  double precision :: alpha = 1.5d0, beta = 0.25d0, r
  double precision :: a(2, 4), b(3, 4), c(2, 3), x(3), y(3)
  real :: ralpha = 2.0
  complex :: cx(3), ap(6), alpha_array(1)
  integer(c_int64_t) :: want(13)

  a = 0; b = 0; c = 0; x = 1; y = 2; cx = (1.0, 0.0); ap = (0.0, 0.0); alpha_array = (1.0, 1.0)
  x_ptrs = 0; y_ptrs = 0

  call rec_reset()
  call dgemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc)
  want = [loc(transa), loc(transb), loc(m), loc(n), loc(k), loc(alpha), loc(a), loc(lda), &
          loc(b), loc(ldb), loc(beta), loc(c), loc(ldc)]
  call rec_report('dgemm'//c_null_char, 13, want, all64, 2)

  call rec_reset()
  r = ddot(n, x, incx, y, incy)
  want(1:5) = [loc(n), loc(x), loc(incx), loc(y), loc(incy)]
  call rec_report('ddot'//c_null_char, 5, want, all64, 0)
  call rec_print_real('ddot result'//c_null_char, r)

  call rec_reset()
  call chpr(uplo, n, ralpha, cx, incx, ap)
  want(1:6) = [loc(uplo), loc(n), loc(ralpha), loc(cx), loc(incx), loc(ap)]
  call rec_report('chpr'//c_null_char, 6, want, all64, 1)

  call rec_reset()
  isz = dgemm_pack_get_size(ident, m, n, k)
  want(1:4) = [loc(ident), loc(m), loc(n), loc(k)]
  call rec_report('dgemm_pack_get_size'//c_null_char, 4, want, all64, 1)
  call rec_print_int('dgemm_pack_get_size result'//c_null_char, int(isz, c_int64_t))

  call rec_reset()
  call caxpy_batch(n_array, alpha_array, x_ptrs, incx_array, y_ptrs, incy_array, group_count, group_size)
  want(1:8) = [loc(n_array), loc(alpha_array), loc(x_ptrs), loc(incx_array), loc(y_ptrs), &
               loc(incy_array), loc(group_count), loc(group_size)]
  call rec_report('caxpy_batch'//c_null_char, 8, want, all64, 1)

  call rec_reset()
  call dgemm_64(ta64, tb64, m8, n8, k8, alpha, a, lda8, b, ldb8, beta, c, ldc8)
  want = [loc(ta64), loc(tb64), loc(m8), loc(n8), loc(k8), loc(alpha), loc(a), loc(lda8), &
          loc(b), loc(ldb8), loc(beta), loc(c), loc(ldc8)]
  call rec_report('dgemm_64'//c_null_char, 13, want, all64, 2)
end program fortran_blas
