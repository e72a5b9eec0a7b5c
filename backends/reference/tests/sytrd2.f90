! The two-stage tridiagonal reduction DSYTRD_2STAGE, its workspace from a
! query, with the program's own ILAENV2STAGE: block size 16, the rest from
! IPARAM2STAGE, as LAPACK's test programs set it.  Prints the workspace, the
! INFOs and the result, and checks the tridiagonal's eigenvalues against
! the matrix's.
!
! Built linked to libaxo_rt.so.2 and to the system's LAPACK directly, each
! with 4-byte and with 8-byte integers (-fdefault-integer-8): the same lines.
module replaced
  implicit none
  integer :: ncalls = 0
end module replaced

! Block size 16 for the first stage; everything else from IPARAM2STAGE,
! which numbers its queries from 17.
integer function ilaenv2stage(ispec, name, opts, n1, n2, n3, n4)
  use replaced
  implicit none
  integer, intent(in) :: ispec, n1, n2, n3, n4
  character(len=*), intent(in) :: name, opts
  integer, external :: iparam2stage
  ncalls = ncalls + 1
  if (ispec == 1) then
    ilaenv2stage = 16
  else
    ilaenv2stage = iparam2stage(ispec + 16, name, opts, n1, n2, n3, n4)
  end if
end function ilaenv2stage

program sytrd2
  use replaced
  implicit none
  integer, parameter :: n = 120, lda = n
  double precision :: a(lda, n), a0(lda, n), d(n), e(n - 1), tau(n - 1)
  double precision :: q1(1), q2(1), ev(n), dt(n), et(n - 1), tol
  double precision, allocatable :: hous2(:), work(:)
  integer :: i, j, info, infoq, lhous2, lwork, infe, inft
  logical :: called, agree

  ! Full symmetric matrix, dominant diagonal 2i so the eigenvalues are
  ! well separated; built from a formula so every run gets the same matrix.
  do j = 1, n
    do i = 1, n
      a(i, j) = 1d0 / dble(i + j) + 0.5d0 / dble(1 + abs(i - j))
    end do
    a(j, j) = a(j, j) + 2d0 * dble(j)
  end do
  a0 = a
  ! Zeroed so a call that leaves them untouched prints the same each run.
  d = 0d0
  e = 0d0

  call dsytrd_2stage('N', 'U', n, a, lda, d, e, tau, q1, -1, q2, -1, infoq)
  lhous2 = int(q1(1))
  lwork = int(q2(1))
  allocate(hous2(max(1, lhous2)), work(max(1, lwork)))
  call dsytrd_2stage('N', 'U', n, a, lda, d, e, tau, hous2, lhous2, &
                     work, lwork, info)
  called = ncalls > 0

  print '(a,i0)', 'query INFO: ', infoq
  print '(a,i0)', 'LHOUS2: ', lhous2
  print '(a,i0)', 'LWORK: ', lwork
  print '(a,i0)', 'INFO: ', info
  print '(a,l1)', 'replaced ILAENV2STAGE called: ', called
  print '(a,es23.15)', 'sum D:   ', sum(d)
  print '(a,es23.15)', 'sum E^2: ', sum(e**2)
  print '(a,es23.15)', 'D(2):    ', d(2)
  print '(a,es23.15)', 'D(60):   ', d(60)
  print '(a,es23.15)', 'D(119):  ', d(n - 1)
  print '(a,es23.15)', 'D(120):  ', d(n)
  print '(a,es23.15)', 'E(1):    ', e(1)
  print '(a,es23.15)', 'E(119):  ', e(n - 1)

  ! One-stage eigenvalues of the original against those of (D, E).
  deallocate(work)
  allocate(work(3 * n))
  call dsyev('N', 'U', n, a0, lda, ev, work, 3 * n, infe)
  dt = d
  et = e
  call dsterf(n, dt, et, inft)
  tol = 1d-10 * maxval(abs(ev))
  agree = info == 0 .and. infe == 0 .and. inft == 0 .and. &
          maxval(abs(dt - ev)) <= tol
  print '(a,l1)', 'eigenvalues agree: ', agree
  if (.not. agree) stop 1
end program sytrd2
