# First-call path and failure endings shared by every binding stub.
#
# axo_stub_first_<resolver>: called by a stub whose slot is empty, with the
# slot's address in r11 and the looked-up name in r10.  Keeps rdi, rsi, rdx,
# rcx, r8, r9, rax and xmm0-xmm7 and does not touch the caller's stack area;
# runs axo_first_call (lock, resolve, store even when null, unlock) and
# returns with the slot read again in r11.

# Frame: xmm0-xmm7 at 0-127, then the integer registers.
	.set	F_RDI, 128
	.set	F_RSI, 136
	.set	F_RDX, 144
	.set	F_RCX, 152
	.set	F_R8, 160
	.set	F_R9, 168
	.set	F_RAX, 176
	.set	F_SLOT, 184
	.set	F_NAME, 192
	.set	F_SIZE, 200		# with the pushed rbp, keeps rsp 16-aligned

.macro FIRST resolver, fn
# The resolver as first calls hand it on: a hidden entry that jumps to the
# exported resolver through the PLT.  Taking its address needs no symbol
# lookup when the library is loaded (a GOT entry of the resolver would).
	.text
	.p2align 4
	.globl	axo_resolve_\resolver
	.hidden	axo_resolve_\resolver
	.type	axo_resolve_\resolver, @function
axo_resolve_\resolver:
	.cfi_startproc
	jmp	\fn@PLT
	.cfi_endproc
	.size	axo_resolve_\resolver, . - axo_resolve_\resolver

	.text
	.p2align 4
	.globl	axo_stub_first_\resolver
	.hidden	axo_stub_first_\resolver
	.type	axo_stub_first_\resolver, @function
axo_stub_first_\resolver:
	.cfi_startproc
	pushq	%rbp
	.cfi_def_cfa_offset 16
	.cfi_offset %rbp, -16
	movq	%rsp, %rbp
	.cfi_def_cfa_register %rbp
	subq	$F_SIZE, %rsp
	movq	%rdi, F_RDI(%rsp)
	movq	%rsi, F_RSI(%rsp)
	movq	%rdx, F_RDX(%rsp)
	movq	%rcx, F_RCX(%rsp)
	movq	%r8, F_R8(%rsp)
	movq	%r9, F_R9(%rsp)
	movq	%rax, F_RAX(%rsp)
	movq	%r11, F_SLOT(%rsp)
	movq	%r10, F_NAME(%rsp)
	movdqa	%xmm0, 0(%rsp)
	movdqa	%xmm1, 16(%rsp)
	movdqa	%xmm2, 32(%rsp)
	movdqa	%xmm3, 48(%rsp)
	movdqa	%xmm4, 64(%rsp)
	movdqa	%xmm5, 80(%rsp)
	movdqa	%xmm6, 96(%rsp)
	movdqa	%xmm7, 112(%rsp)
	movq	F_SLOT(%rsp), %rdi
	movq	F_NAME(%rsp), %rsi
	leaq	axo_resolve_\resolver(%rip), %rdx
	call	axo_first_call
	movq	%rax, %r11
	movdqa	0(%rsp), %xmm0
	movdqa	16(%rsp), %xmm1
	movdqa	32(%rsp), %xmm2
	movdqa	48(%rsp), %xmm3
	movdqa	64(%rsp), %xmm4
	movdqa	80(%rsp), %xmm5
	movdqa	96(%rsp), %xmm6
	movdqa	112(%rsp), %xmm7
	movq	F_RDI(%rsp), %rdi
	movq	F_RSI(%rsp), %rsi
	movq	F_RDX(%rsp), %rdx
	movq	F_RCX(%rsp), %rcx
	movq	F_R8(%rsp), %r8
	movq	F_R9(%rsp), %r9
	movq	F_RAX(%rsp), %rax
	leave
	.cfi_def_cfa %rsp, 8
	ret
	.cfi_endproc
	.size	axo_stub_first_\resolver, . - axo_stub_first_\resolver
.endm

	FIRST	general, axo_sdl_load_function
	FIRST	sycl, axo_sdl_load_sycl_function
	FIRST	cdft, axo_sdl_load_cdft_function
	FIRST	cdft_core, axo_sdl_load_cdft_core_function

# Endings of a stub whose slot stayed empty; entered by jump with the stack
# as the stub's caller left it.  All clear all of rax and xmm0; the
# exit_last ending (result kind none) makes the exit path its last act.
	.p2align 4
	.globl	axo_stub_fail_exit
	.hidden	axo_stub_fail_exit
	.type	axo_stub_fail_exit, @function
axo_stub_fail_exit:
	.cfi_startproc
	subq	$8, %rsp
	.cfi_def_cfa_offset 16
	movl	$2, %edi
	call	axo_serv_iface_exit@PLT
	addq	$8, %rsp
	.cfi_def_cfa_offset 8
	xorl	%eax, %eax
	pxor	%xmm0, %xmm0
	ret
	.cfi_endproc
	.size	axo_stub_fail_exit, . - axo_stub_fail_exit

	.p2align 4
	.globl	axo_stub_fail_exit_last
	.hidden	axo_stub_fail_exit_last
	.type	axo_stub_fail_exit_last, @function
axo_stub_fail_exit_last:
	xorl	%eax, %eax
	pxor	%xmm0, %xmm0
	movl	$2, %edi
	jmp	axo_serv_iface_exit@PLT
	.size	axo_stub_fail_exit_last, . - axo_stub_fail_exit_last

	.p2align 4
	.globl	axo_stub_fail_silent
	.hidden	axo_stub_fail_silent
	.type	axo_stub_fail_silent, @function
axo_stub_fail_silent:
	xorl	%eax, %eax
	pxor	%xmm0, %xmm0
	ret
	.size	axo_stub_fail_silent, . - axo_stub_fail_silent

	.section .note.GNU-stack, "", @progbits
