# An offload library that holds one spelling of a routine and not the others.
	.text
	.globl	axo_lapack_cpotrf_omp_offload_lp64
	.type	axo_lapack_cpotrf_omp_offload_lp64, @function
axo_lapack_cpotrf_omp_offload_lp64:
	leaq	.Lname(%rip), %r11
	jmp	axo_rec_entry
	.size	axo_lapack_cpotrf_omp_offload_lp64, . - axo_lapack_cpotrf_omp_offload_lp64
	.section	.rodata.str1.1, "aMS", @progbits, 1
.Lname:
	.asciz	"axo_lapack_cpotrf_omp_offload_lp64"
	.section	.note.GNU-stack, "", @progbits
