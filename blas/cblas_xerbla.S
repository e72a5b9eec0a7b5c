# A program's own cblas_xerbla is the one the backends' CBLAS calls, but the
# linker puts it in the program's dynamic symbol table only when a library
# the program links refers to the name.  This is that reference: weak,
# undefined and never used (no relocation), so it is no export and needs
# no library.
	.weak	cblas_xerbla
	.text
	.reloc	., R_X86_64_NONE, cblas_xerbla

	.section	.note.GNU-stack, "", @progbits
