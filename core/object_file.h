// Which loaded object holds an address.
#ifndef AXO_OBJECT_FILE_H
#define AXO_OBJECT_FILE_H

// The file name the dynamic linker keeps for the loaded object whose
// segments hold addr ("" for the executable), as dladdr reports it but
// without a walk of the object's symbol table.  False when no loaded
// object holds addr.
extern "C" __attribute__((visibility("hidden"))) bool axo_object_file(const void *addr, const char **file);

#endif
