# First-call path and failure endings shared by every binding stub.
#
# axo_stub_first_<resolver>: called by a stub whose slot is empty, with the
# slot's address in r11 and the looked-up name in r10.  Keeps rdi, rsi, rdx,
# rcx, r8, r9, rax and xmm0-xmm7 and does not touch the caller's stack area;
# runs axo_first_call (lock, resolve, store even when null, unlock) and
# returns with the slot read again in r11.

#include "arg_save.inc"

# Frame: xmm0-xmm7 at 0-127, then the integer registers.
	.set	F_RDI, 128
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
	SAVE_ARGS F_RDI, 0
	movq	%r11, F_SLOT(%rsp)
	movq	%r10, F_NAME(%rsp)
	movq	F_SLOT(%rsp), %rdi
	movq	F_NAME(%rsp), %rsi
	leaq	axo_resolve_\resolver(%rip), %rdx
	call	axo_first_call
	movq	%rax, %r11
	RESTORE_ARGS F_RDI, 0
	leave
	.cfi_def_cfa %rsp, 8
	ret
	.cfi_endproc
	.size	axo_stub_first_\resolver, . - axo_stub_first_\resolver
.endm

#include "resolvers.inc"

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
