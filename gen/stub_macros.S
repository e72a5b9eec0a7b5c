/*
 * Templates of the binding stubs and the recording stand-in routines.
 *
 * The generated stubs_<family>.S and standin_<group>.S include this file and
 * call these macros; the generator supplies each entry point's names, slot,
 * the label of its looked-up name, its first-call routine (axo_stub_first_*),
 * its ending (axo_stub_fail_*) and its rewrites.  A stub is one of:
 *
 *	TAIL_STUB	primary,slot,name,first,fail,aliases...
 *
 *	STUB_BEGIN	primary,slot,aliases...
 *	rewrites
 *	TAIL_END	primary,slot,name,first,fail
 *
 *	STUB_BEGIN	primary,slot,aliases...
 *	CALL_FRAME	words,copied
 *	COPY_WORDS, COPY_LENS, rewrites
 *	CALL_END	result,primary,slot,name,first,fail
 *
 * with STUB_ENTRY, STUB_STORE and STUB_LOAD in place of STUB_BEGIN for an
 * entry that keeps its first argument.
 *
 * The resolved path starts with one load of the slot, one test and one
 * branch.  An empty slot leads to the first-call routine of the resolver
 * (core/stub_first.S), which keeps every argument register, xmm0-xmm7 and
 * the caller's stack area and comes back with the slot's new value in r11:
 * a filled slot takes the resolved path again (label 0), an empty one the
 * ending.
 *
 * Keeping assembly fast: every macro expansion costs the assembler several
 * times a plain line, so the commonest stub is one macro; a comma followed
 * by a blank and a '#' comment in the input make each later expansion
 * dearer still, hence the tight argument lists and the C comments, which
 * the preprocessor removes.
 */

/* The entry point and its alias set, all at one address and of one size. */
.macro STUB_ENTRY primary,aliases:vararg
	.text
	.p2align 4
	.globl	\primary
	.type	\primary,@function
	.size	\primary,.L\primary\()_end-\primary
\primary:
	.ifnb	\aliases
	.irp	n,\aliases
	.globl	\n
	.type	\n,@function
	.set	\n,\primary
	.size	\n,.L\primary\()_end-\primary
	.endr
	.endif
	.cfi_startproc
.endm

/* Keeps the first argument in a variable of the library on every call. */
.macro STUB_STORE symbol
	movq	%rdi,\symbol(%rip)
.endm

/* The head of the resolved path; label 0 is where the first call comes back. */
.macro STUB_LOAD slot
	movq	\slot(%rip),%r11
	testq	%r11,%r11
	je	1f
0:
.endm

.macro STUB_BEGIN primary,slot,aliases:vararg
	STUB_ENTRY \primary,\aliases
	STUB_LOAD \slot
.endm

/*
 * The first-call path (the looked-up name at label name) and the ending of
 * a call whose slot stays empty.
 */
.macro STUB_FIRST primary,slot,name,first,fail
1:
	leaq	\slot(%rip),%r11
	leaq	\name(%rip),%r10
	call	\first
	testq	%r11,%r11
	jne	0b
	jmp	\fail
	.cfi_endproc
.L\primary\()_end:
.endm

/* An entry slot: null until the first call resolves it. */
.macro SLOT name
	.globl	\name
	.hidden	\name
\name:
	.zero	8
.endm

/* --- tail stub ------------------------------------------------------------ */

.macro TAIL_END primary,slot,name,first,fail
	jmp	*%r11
	STUB_FIRST \primary,\slot,\name,\first,\fail
.endm

/*
 * A tail stub without rewrites: STUB_BEGIN and TAIL_END in one expansion
 * (the same lines, which must stay the same).
 */
.macro TAIL_STUB primary,slot,name,first,fail,aliases:vararg
	.text
	.p2align 4
	.globl	\primary
	.type	\primary,@function
	.size	\primary,.L\primary\()_end-\primary
\primary:
	.ifnb	\aliases
	.irp	n,\aliases
	.globl	\n
	.type	\n,@function
	.set	\n,\primary
	.size	\n,.L\primary\()_end-\primary
	.endr
	.endif
	.cfi_startproc
	movq	\slot(%rip),%r11
	testq	%r11,%r11
	je	1f
0:
	jmp	*%r11
1:
	leaq	\slot(%rip),%r11
	leaq	\name(%rip),%r10
	call	\first
	testq	%r11,%r11
	jne	0b
	jmp	\fail
	.cfi_endproc
.L\primary\()_end:
.endm

/* --- call-and-return stub -------------------------------------------------- */

/*
 * A frame with room for the routine's stack words (rsp 16-aligned at the
 * call), the caller's first copied stack words handed on whole.
 */
.macro CALL_FRAME words,copied
	pushq	%rbp
	.cfi_def_cfa_offset 16
	.cfi_offset %rbp,-16
	movq	%rsp,%rbp
	.cfi_def_cfa_register %rbp
	.if	\words
	subq	$((\words*8+15)&~15),%rsp
	.endif
	COPY_WORDS 0,\copied
.endm

/*
 * The caller's stack words first..first+count-1 handed on whole, or (its
 * hidden lengths) as their low 32 bits, zero-extended.
 */
.macro COPY_WORDS first,count
	.Lk=\first
	.rept	\count
	movq	16+8*.Lk(%rbp),%r10
	movq	%r10,8*.Lk(%rsp)
	.Lk=.Lk+1
	.endr
.endm

.macro COPY_LENS first,count
	.Lk=\first
	.rept	\count
	movl	16+8*.Lk(%rbp),%r10d
	movq	%r10,8*.Lk(%rsp)
	.Lk=.Lk+1
	.endr
.endm

/* Calls the routine and returns its result; result u32 and s32 widen eax. */
.macro CALL_END result,primary,slot,name,first,fail
	call	*%r11
	.ifc	\result,u32
	movl	%eax,%eax
	.endif
	.ifc	\result,s32
	movslq	%eax,%rax
	.endif
	leave
	.cfi_def_cfa %rsp,8
	ret
	STUB_FIRST \primary,\slot,\name,\first,\fail
.endm

/*
 * --- rewrites ---------------------------------------------------------------
 * ARG_*: an argument register (by its 64-, 32-, 16- or 8-bit name); WORD_*:
 * the stack word at byte offset off from rsp.  An appended value is a whole
 * word; a narrow value is widened into the low 32 bits, and in a stack word
 * the upper half stays.
 */

.macro ARG_CONST r32,value
	movl	$\value,%\r32
.endm

.macro WORD_CONST off,value
	movq	$\value,\off(%rsp)
.endm

.macro ARG_U32 r32
	movl	%\r32,%\r32
.endm

.macro ARG_S32 r32,r64
	movslq	%\r32,%\r64
.endm

.macro ARG_S8 r8,r32
	movsbl	%\r8,%\r32
.endm

.macro ARG_U8 r8,r32
	movzbl	%\r8,%\r32
.endm

.macro ARG_S16 r16,r32
	movswl	%\r16,%\r32
.endm

.macro ARG_U16 r16,r32
	movzwl	%\r16,%\r32
.endm

.macro WORD_S32 off
	movslq	\off(%rsp),%r10
	movq	%r10,\off(%rsp)
.endm

.macro WORD_NARROW op,off
	\op	\off(%rsp),%r10d
	movl	%r10d,\off(%rsp)
.endm

.macro WORD_S8 off
	WORD_NARROW movsbl,\off
.endm

.macro WORD_U8 off
	WORD_NARROW movzbl,\off
.endm

.macro WORD_S16 off
	WORD_NARROW movswl,\off
.endm

.macro WORD_U16 off
	WORD_NARROW movzwl,\off
.endm

/* --- recording stand-in ------------------------------------------------------ */

/* Enters the recorder with the address of its own name (at label) in r11. */
.macro STANDIN name,label
	.globl	\name
	.type	\name,@function
\name:
	leaq	\label(%rip),%r11
	jmp	axo_rec_entry
	.size	\name,.-\name
.endm
