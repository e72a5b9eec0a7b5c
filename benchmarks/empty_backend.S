# Backend library with no routines of its own.
	.section	.note.GNU-stack, "", @progbits
