! Demonstration in Fortran: linked against libaxo_rt.so.2 alone, it
! multiplies two matrices and solves a linear system through the Fortran,
! CBLAS and LAPACKE names, transforms a sequence through the FFTW3 names
! (when the reference set has them: AXO_DEMO_FFTW), checks every answer
! against its own loops and shows which libraries did the work, read from
! the process itself.
program axo_demo_f
  use, intrinsic :: iso_c_binding
  implicit none

  interface
    subroutine cblas_dgemm(layout, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc) &
        bind(C, name="cblas_dgemm")
      import :: c_int, c_double
      integer(c_int), value :: layout, transa, transb, m, n, k, lda, ldb, ldc
      real(c_double), value :: alpha, beta
      real(c_double), intent(in) :: a(*), b(*)
      real(c_double), intent(inout) :: c(*)
    end subroutine
    integer(c_int) function lapacke_dgesv(layout, n, nrhs, a, lda, ipiv, b, ldb) &
        bind(C, name="LAPACKE_dgesv")
      import :: c_int, c_double
      integer(c_int), value :: layout, n, nrhs, lda, ldb
      real(c_double), intent(inout) :: a(*), b(*)
      integer(c_int), intent(out) :: ipiv(*)
    end function
  end interface

  integer, parameter :: n = 3, p = 2
  integer(c_int), parameter :: col_major = 102, no_trans = 111
  real(c_double) :: a(n, n), b(n, p), want(n, p), c(n, p), lu(n, n), x(n), rhs(n), xs(n)
  integer :: ipiv(n), info, checks, passed
#ifdef AXO_DEMO_FFTW
  integer, parameter :: l = 4, forward = -1, estimate = 64
  complex(c_double_complex) :: sig(l), spec(l), dft(l)
  integer(c_int64_t) :: plan
  integer :: j, k
#endif

  a = reshape([4d0, 2d0, 1d0, -1d0, 5d0, 2d0, 2d0, 1d0, 6d0], [n, n])
  b = reshape([1d0, 0d0, 2d0, -1d0, 3d0, 1d0], [n, p])
  xs = [1d0, -2d0, 3d0]
  want = matmul(a, b)
  rhs = matmul(a, xs)
  checks = 0
  passed = 0

  print '(a)', 'C = A B (3x3 times 3x2, column by column) and x from A x = b:'
  call dgemm('N', 'N', n, p, n, 1d0, a, n, b, n, 0d0, c, n)
  call report('dgemm_', reshape(c, [n * p]), reshape(want, [n * p]), 0)

  c = 0
  call cblas_dgemm(col_major, no_trans, no_trans, n, p, n, 1d0, a, n, b, n, 0d0, c, n)
  call report('cblas_dgemm', reshape(c, [n * p]), reshape(want, [n * p]), 0)

  lu = a
  x = rhs
  call dgesv(n, 1, lu, n, ipiv, x, n, info)
  call report('dgesv_', x, xs, info)

  lu = a
  x = rhs
  info = lapacke_dgesv(col_major, n, 1, lu, n, ipiv, x, n)
  call report('LAPACKE_dgesv', x, xs, info)

#ifdef AXO_DEMO_FFTW
  ! X(k) = sum over j of x(j) e^(-2 pi i j k / l), directly and through a plan.
  sig = [(1d0, 0d0), (2d0, 0d0), (3d0, 0d0), (4d0, 0d0)]
  do k = 0, l - 1
    dft(k + 1) = 0
    do j = 0, l - 1
      dft(k + 1) = dft(k + 1) + sig(j + 1) * exp(cmplx(0d0, -2 * acos(-1d0) * j * k / l, c_double_complex))
    end do
  end do
  print '(a)', 'X = DFT of x = [1 2 3 4] (real and imaginary parts):'
  plan = 0
  call dfftw_plan_dft_1d(plan, l, sig, spec, forward, estimate)
  if (plan /= 0) then
    call dfftw_execute(plan)
    call dfftw_destroy_plan(plan)
  end if
  call report('dfftw_execute_', pairs(spec), pairs(dft), merge(0, 1, plan /= 0))
#endif

  call print_mapped('backend libraries the loader opened:', 1)
  call print_mapped('reference libraries behind them:', 2)
  print '(i0,a,i0,a)', passed, ' of ', checks, ' checks passed'
  if (passed /= checks) error stop 1

contains

  ! Real and imaginary parts, one after the other.
  function pairs(z)
    complex(c_double_complex), intent(in) :: z(:)
    real(c_double) :: pairs(2 * size(z))
    pairs(1::2) = real(z)
    pairs(2::2) = aimag(z)
  end function

  subroutine report(what, got, expect, status)
    character(*), intent(in) :: what
    real(c_double), intent(in) :: got(:), expect(:)
    integer, intent(in) :: status
    real(c_double) :: err
    character(256) :: values
    character(14) :: label
    integer :: i, at
    logical :: ok
    err = maxval(abs(got - expect))
    ok = status == 0 .and. err < 1d-12
    checks = checks + 1
    if (ok) passed = passed + 1
    values = ''
    at = 1
    do i = 1, size(got)
      if (abs(got(i) - nint(got(i))) < 1d-9) then
        write (values(at:), '(i0)') nint(got(i))
      else
        write (values(at:), '(g0.6)') got(i)
      end if
      at = len_trim(values) + 2
    end do
    label = what
    if (ok) then
      print '(2x,a,1x,3a,es7.1,a)', label, '[', trim(values), ']  matches the check (largest difference ', &
        err, ')'
    else
      print '(2x,a,1x,3a,es7.1,a)', label, '[', trim(values), ']  DOES NOT MATCH (largest difference ', &
        err, ')'
    end if
  end subroutine

  ! Libraries mapped into the process: kind 1 the backend layers and
  ! runtimes, kind 2 the reference libraries.
  subroutine print_mapped(title, kind)
    character(*), intent(in) :: title
    integer, intent(in) :: kind
    character(4096) :: line
    character(512) :: seen(32), path
    integer :: u, ios, slash, nseen, i
    logical :: want
    print '(a)', title
    open (newunit=u, file='/proc/self/maps', action='read', status='old', iostat=ios)
    if (ios /= 0) return
    nseen = 0
    do
      read (u, '(a)', iostat=ios) line
      if (ios /= 0) exit
      slash = index(line, '/')
      if (slash == 0) cycle
      path = line(slash:)
      i = index(path, '/', back=.true.)
      associate (base => path(i + 1:))
        if (kind == 1) then
          want = (index(base, 'libaxo_') == 1 .and. index(base, 'libaxo_rt.') /= 1) &
                 .or. index(base, 'omp') > 0 .or. index(base, 'librtq') == 1
        else
          want = index(base, 'blas') > 0 .or. index(base, 'lapack') > 0 .or. index(base, 'tmglib') > 0 &
                 .or. index(base, 'fftw') > 0
        end if
      end associate
      if (.not. want) cycle
      if (any(seen(1:nseen) == path) .or. nseen == size(seen)) cycle
      nseen = nseen + 1
      seen(nseen) = path
      print '(2x,a)', trim(path)
    end do
    close (u)
  end subroutine

end program
