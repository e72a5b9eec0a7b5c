# Recorder of the recording stand-ins: every generated routine enters here
# by jump with the address of its own name in r11.  It saves the argument
# registers, xmm0-xmm7, the return address, the stack pointer and the first
# 48 stack words into the test program's axo_rec (if it has one), copies
# that record into axo_rec_log[count % 4] (if the program has the log, for
# entries that make several calls), and returns sentinels in rax and xmm0,
# or, when the program defines axo_rec_answer, what that function returns
# when given the record (it may act on the routine's arguments).

	.set	R_COUNT, 0
	.set	R_NAME, 8
	.set	R_LIB, 16
	.set	R_GPR, 24		# rdi rsi rdx rcx r8 r9 rax
	.set	R_RET, 80
	.set	R_RSP, 88
	.set	R_STACK, 96		# 48 words
	.set	R_XMM, 480		# 8 x 16 bytes
	.set	R_SIZE, 608

	.weak	axo_rec
	.weak	axo_rec_log
	.weak	axo_rec_answer
	.text
	.p2align 4
	.globl	axo_rec_entry
	.hidden	axo_rec_entry
	.type	axo_rec_entry, @function
axo_rec_entry:
	movq	axo_rec@GOTPCREL(%rip), %r10
	testq	%r10, %r10
	je	9f
	movq	%r11, R_NAME(%r10)
	leaq	.Llib(%rip), %r11
	movq	%r11, R_LIB(%r10)
	movq	%rdi, R_GPR+0(%r10)
	movq	%rsi, R_GPR+8(%r10)
	movq	%rdx, R_GPR+16(%r10)
	movq	%rcx, R_GPR+24(%r10)
	movq	%r8, R_GPR+32(%r10)
	movq	%r9, R_GPR+40(%r10)
	movq	%rax, R_GPR+48(%r10)
	movq	(%rsp), %r11
	movq	%r11, R_RET(%r10)
	movq	%rsp, R_RSP(%r10)
	movdqu	%xmm0, R_XMM+0(%r10)
	movdqu	%xmm1, R_XMM+16(%r10)
	movdqu	%xmm2, R_XMM+32(%r10)
	movdqu	%xmm3, R_XMM+48(%r10)
	movdqu	%xmm4, R_XMM+64(%r10)
	movdqu	%xmm5, R_XMM+80(%r10)
	movdqu	%xmm6, R_XMM+96(%r10)
	movdqu	%xmm7, R_XMM+112(%r10)
	.irp	i, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47
	movq	8+8*\i(%rsp), %r11
	movq	%r11, R_STACK+8*\i(%r10)
	.endr
	movq	axo_rec_log@GOTPCREL(%rip), %rdi
	testq	%rdi, %rdi
	je	8f
	movq	R_COUNT(%r10), %rax
	andl	$3, %eax
	imulq	$R_SIZE, %rax
	addq	%rax, %rdi
	movq	%r10, %rsi
	movl	$R_SIZE, %ecx
	rep movsb
8:
	incq	R_COUNT(%r10)
9:
	movq	axo_rec_answer@GOTPCREL(%rip), %rax
	testq	%rax, %rax
	je	7f
	subq	$8, %rsp
	movq	%r10, %rdi
	call	*%rax
	addq	$8, %rsp
	ret
7:
	movabsq	$0x5eb71a7e0badf00d, %rax
	movabsq	$0x5eb71a7e0badf00d, %rdx
	movsd	.Lsentinel(%rip), %xmm0
	movsd	.Lsentinel(%rip), %xmm1
	ret
	.size	axo_rec_entry, . - axo_rec_entry

	.section .rodata
	.p2align 3
.Lsentinel:
	.double	1234.5
.Llib:
	.asciz	STANDIN_NAME

	.section .note.GNU-stack, "", @progbits
