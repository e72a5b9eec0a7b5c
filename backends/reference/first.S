# First call of a forwarder: r11 holds its slot's address.  Keeps every
# argument register and xmm0-xmm7, fills the slot and comes back with its
# value in r11.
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
	movq	%rdi, 0(%rsp)
	movq	%rsi, 8(%rsp)
	movq	%rdx, 16(%rsp)
	movq	%rcx, 24(%rsp)
	movq	%r8, 32(%rsp)
	movq	%r9, 40(%rsp)
	movq	%rax, 48(%rsp)
	movdqa	%xmm0, 64(%rsp)
	movdqa	%xmm1, 80(%rsp)
	movdqa	%xmm2, 96(%rsp)
	movdqa	%xmm3, 112(%rsp)
	movdqa	%xmm4, 128(%rsp)
	movdqa	%xmm5, 144(%rsp)
	movdqa	%xmm6, 160(%rsp)
	movdqa	%xmm7, 176(%rsp)
	movq	%r11, %rdi
	call	axo_ref_fill
	movq	%rax, %r11
	movq	0(%rsp), %rdi
	movq	8(%rsp), %rsi
	movq	16(%rsp), %rdx
	movq	24(%rsp), %rcx
	movq	32(%rsp), %r8
	movq	40(%rsp), %r9
	movq	48(%rsp), %rax
	movdqa	64(%rsp), %xmm0
	movdqa	80(%rsp), %xmm1
	movdqa	96(%rsp), %xmm2
	movdqa	112(%rsp), %xmm3
	movdqa	128(%rsp), %xmm4
	movdqa	144(%rsp), %xmm5
	movdqa	160(%rsp), %xmm6
	movdqa	176(%rsp), %xmm7
	leave
	ret
	.size	axo_ref_first, . - axo_ref_first

	.section	.note.GNU-stack, "", @progbits
