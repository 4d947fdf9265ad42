// What the Windows access judgement offers beyond check_access.h, for its
// tests: who a security descriptor lets change a file or folder.
#pragma once

#include <string>
#include <vector>

// An account that may change a place, with the rights of kFileChange or
// kFolderChange it holds (the owner's WRITE_DAC is implied).
struct Changer {
    std::string sid;
    std::string name;
    unsigned long rights;
    bool owner;  // it owns the place
};

// Who the security descriptor lets change the file or folder, apart from
// the trusted SIDs (and CREATOR OWNER/GROUP, which stand for no one here):
// its owner, and the accounts its DACL grants a write, append, delete,
// WRITE_DAC or WRITE_OWNER (for a folder: add a file, delete a child,
// delete, WRITE_DAC, WRITE_OWNER), in the DACL's order, after what an
// earlier entry denied them or everyone.
std::vector<Changer> ChangersOf(void *descriptor, bool folder, const std::vector<std::string> &trusted);

// The rights that let their holder change a file, or what a folder holds.
unsigned long ChangeRights(bool folder);
