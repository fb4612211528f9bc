// Who owns a path of the extraction folder, and whether this process runs as the
// system account. Under that account the temporary folder is shared with every
// user, so an extraction folder or archive found there is trusted only when its
// owner is this account, the Administrators group or the system account. Only the
// classic security calls are used (no well-known-SID helpers), so that the
// launcher still loads on systems without them.
#include <string.h>
#include <windows.h>

#include "archive/archive.h"
#include "archive/archive_table.h"
#include "archive/archive_testing.h"
#include "base/code_placement.h"

static bool (*s_systemAccountQuery)() = nullptr;          // a test's answer in place of the token
static PathOwner (*s_ownerQuery)(const char*) = nullptr;  // a test's answer in place of the file's

CORVANE_NOT_IN_LAUNCHER void SetOwnershipQueriesForTesting(bool (*systemAccount)(),
                                                           PathOwner (*owner)(const char*)) {
  s_systemAccountQuery = systemAccount;
  s_ownerQuery = owner;
}

// The user SID of this process's token, in buffer; none when it cannot be read.
static PSID ProcessUser(BYTE* buffer, DWORD size) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD needed = 0;
  BOOL read = GetTokenInformation(token, TokenUser, buffer, size, &needed);
  CloseHandle(token);
  return read ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

static bool IsSid(PSID sid, BYTE subAuthorities, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID known = nullptr;
  if (!AllocateAndInitializeSid(&nt, subAuthorities, first, second, 0, 0, 0, 0, 0, 0, &known))
    return false;
  bool equal = EqualSid(sid, known) != FALSE;
  FreeSid(known);
  return equal;
}

static bool IsSystemSid(PSID sid) {
  return IsSid(sid, 1, SECURITY_LOCAL_SYSTEM_RID, 0);
}

bool RunsAsSystemAccount() {
  if (s_systemAccountQuery) return s_systemAccountQuery();
  BYTE buffer[256];
  PSID user = ProcessUser(buffer, sizeof buffer);
  return user && IsSystemSid(user);
}

PathOwner QueryPathOwner(const char* path) {
  if (s_ownerQuery) return s_ownerQuery(path);
  BYTE descriptor[1024];
  DWORD needed = 0;
  if (!GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed))
    return kOwnerUnknown;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner) return kOwnerUnknown;
  BYTE buffer[256];
  PSID user = ProcessUser(buffer, sizeof buffer);
  if (user && EqualSid(owner, user)) return kOwnerCurrentUser;
  if (IsSystemSid(owner)) return kOwnerSystem;
  if (IsSid(owner, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS))
    return kOwnerAdministrators;
  return kOwnerOther;
}
