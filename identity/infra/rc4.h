#ifndef IDENTITY_INFRA_RC4_H_
#define IDENTITY_INFRA_RC4_H_

#include <string>
#include <string_view>

namespace zelvo::kor::internal {

// RC4 with the key text's bytes as the key; the same keystream both ways, so decrypting is
// encrypting again. 0 on success; 1, with `result` unchanged, for a key the cipher refuses
// (empty, or longer than 512 bytes). The library derives its keys at run time from the
// machine (see GetEncryptionDeviceId); none is stored here.
int RC4Encrypt(std::string_view data, std::string_view key, std::string& result);
int RC4Decrypt(std::string_view data, std::string_view key, std::string& result);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_RC4_H_
