# First call of a forwarder: r11 holds its slot's address.  Keeps every
# argument register and xmm0-xmm7, fills the slot and comes back with its
# value in r11.
#include "arg_save.inc"

	.text
	.p2align 4
	.globl	axo_ref_first
	.hidden	axo_ref_first
	.type	axo_ref_first, @function
axo_ref_first:
	pushq	%rbp
	movq	%rsp, %rbp
	subq	$192, %rsp
	andq	$-16, %rsp
	SAVE_ARGS 0, 64
	movq	%r11, %rdi
	call	axo_ref_fill
	movq	%rax, %r11
	RESTORE_ARGS 0, 64
	leave
	ret
	.size	axo_ref_first, . - axo_ref_first

	.section	.note.GNU-stack, "", @progbits
