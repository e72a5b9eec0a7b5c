# Universal caller: calls fn with every argument register, xmm0-xmm7 and 48
# stack words loaded from an input record, and saves what comes back.
#
#   void axo_ucall(void *fn, const struct ucall_in *in, struct ucall_out *out)
#   ucall_in:  gpr[7] (rdi rsi rdx rcx r8 r9 rax), pad, xmm[8][16], stack[48]
#   ucall_out: rax, rdx, xmm0[16], xmm1[16], rsp at the call, stack[48] after

	.set	I_GPR, 0
	.set	I_XMM, 64
	.set	I_STACK, 192
	.set	O_RAX, 0
	.set	O_RDX, 8
	.set	O_XMM0, 16
	.set	O_XMM1, 32
	.set	O_RSP, 48
	.set	O_STACK, 56

	.text
	.p2align 4
	.globl	axo_ucall
	.type	axo_ucall, @function
axo_ucall:
	pushq	%rbp
	movq	%rsp, %rbp
	pushq	%rbx
	pushq	%r12
	pushq	%r13
	pushq	%r14
	pushq	%r15
	subq	$392, %rsp
	movq	%rdi, %r12
	movq	%rsi, %r13
	movq	%rdx, %r14
	.irp	i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47
	movq	I_STACK+8*\i(%r13), %rax
	movq	%rax, 8*\i(%rsp)
	.endr
	movq	%rsp, O_RSP(%r14)
	movdqu	I_XMM+0(%r13), %xmm0
	movdqu	I_XMM+16(%r13), %xmm1
	movdqu	I_XMM+32(%r13), %xmm2
	movdqu	I_XMM+48(%r13), %xmm3
	movdqu	I_XMM+64(%r13), %xmm4
	movdqu	I_XMM+80(%r13), %xmm5
	movdqu	I_XMM+96(%r13), %xmm6
	movdqu	I_XMM+112(%r13), %xmm7
	movq	I_GPR+0(%r13), %rdi
	movq	I_GPR+8(%r13), %rsi
	movq	I_GPR+16(%r13), %rdx
	movq	I_GPR+24(%r13), %rcx
	movq	I_GPR+32(%r13), %r8
	movq	I_GPR+40(%r13), %r9
	movq	I_GPR+48(%r13), %rax
	call	*%r12
	.globl	axo_ucall_ret
axo_ucall_ret:
	movq	%rax, O_RAX(%r14)
	movq	%rdx, O_RDX(%r14)
	movdqu	%xmm0, O_XMM0(%r14)
	movdqu	%xmm1, O_XMM1(%r14)
	.irp	i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47
	movq	8*\i(%rsp), %rax
	movq	%rax, O_STACK+8*\i(%r14)
	.endr
	addq	$392, %rsp
	popq	%r15
	popq	%r14
	popq	%r13
	popq	%r12
	popq	%rbx
	popq	%rbp
	ret
	.size	axo_ucall, . - axo_ucall

	.section .note.GNU-stack, "", @progbits
