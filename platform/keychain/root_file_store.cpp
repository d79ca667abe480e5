/*
 * Keeps all items in one file that is read whole for each operation and rewritten whole for each
 * change. Find, Create, Modify and Delete go through OpenAndLoad, which checks and locks the
 * folder and then fills a map; the three that change something hand the map to Save. The folder
 * descriptor stays open in the calling method from load to save, so the lock covers the full read,
 * change and write, and no other writer's change is lost in between. The object itself caches no
 * items.
 */
#include "platform/keychain/root_file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/files/file_io.h"
#include "platform/files/root_control.h"

namespace platform::keychain {
namespace {

constexpr char kItemsFile[] = "items";
constexpr char kNewItemsFile[] = "items.new";
constexpr std::string_view kMagic = "ZOVKEYCHAIN1\n";
// Far above what the identity items need; a larger file is not ours.
constexpr size_t kMaxStoreBytes = 16u << 20;

bool IsRootsAlone(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & 077) == 0; }

// Writes the length as four bytes, highest first, then the content: svc becomes 0 0 0 3 and its
// three letters. A length cut short by the cast cannot reach the disk, since Save refuses more
// than kMaxStoreBytes.
void AppendField(std::string& out, const std::string& field) {
  const auto size = static_cast<uint32_t>(field.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
  out += field;
}

bool ReadField(std::string_view& in, std::string& field) {
  if (in.size() < 4) return false;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(in[i]);
  in.remove_prefix(4);
  // substr would quietly shorten the field and remove_prefix is undefined past the end, so a
  // length larger than the rest has to stop here.
  if (size > in.size()) return false;
  field.assign(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

}  // namespace

std::unique_ptr<RootFileStore> RootFileStore::Open(const std::string& folder) {
  if (geteuid() != 0 || folder.empty()) return nullptr;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
  std::string reason;
  if (!IsControlledByRootOnly(folder, reason)) return nullptr;
  auto store = std::make_unique<RootFileStore>(folder);
  // Opened just to run the checks. The lock goes with this descriptor on return, and later
  // operations open and check the folder again.
  ScopedFd checked;
  if (store->OpenFolder(checked) != kKeychainOk) return nullptr;
  return store;
}

KeychainStatus RootFileStore::OpenFolder(ScopedFd& folder) const {
  if (geteuid() != 0) return kKeychainWritePermission;
  ScopedFd fd(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsValid()) {
    return errno == ENOENT ? kKeychainNoDefaultKeychain : kKeychainWritePermission;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !IsRootsAlone(info)) return kKeychainWritePermission;
  // Waits while another holder has the lock. It belongs to this one opening of the folder, so two
  // objects in the same process exclude each other as well.
  if (flock(fd.Get(), LOCK_EX) != 0) return kKeychainNotAvailable;
  folder = std::move(fd);
  return kKeychainOk;
}

KeychainStatus RootFileStore::OpenAndLoad(ScopedFd& folder, Items& items) const {
  const KeychainStatus status = OpenFolder(folder);
  return status == kKeychainOk ? Load(folder.Get(), items) : status;
}

KeychainStatus RootFileStore::Load(int folder, Items& items) {
  items.clear();
  // O_NONBLOCK keeps the open from hanging if the name belongs to a FIFO; the S_ISREG check below
  // then refuses it.
  ScopedFd fd(openat(folder, kItemsFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // No file yet counts as an empty store, which is what lets the first Create succeed.
  if (!fd.IsValid()) return errno == ENOENT ? kKeychainOk : kKeychainWritePermission;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !IsRootsAlone(info)) {
    return kKeychainWritePermission;
  }
  std::string bytes;
  if (ReadWholeDescriptor(fd.Get(), kMaxStoreBytes, bytes) != FileReadStatus::kOk) {
    return kKeychainDataNotAvailable;
  }
  std::string_view in = bytes;
  if (in.substr(0, kMagic.size()) != kMagic) return kKeychainDataNotAvailable;
  in.remove_prefix(kMagic.size());
  while (!in.empty()) {
    std::string service, account, data;
    if (!ReadField(in, service) || !ReadField(in, account) || !ReadField(in, data)) {
      return kKeychainDataNotAvailable;
    }
    items[{std::move(service), std::move(account)}] = std::move(data);
  }
  return kKeychainOk;
}

KeychainStatus RootFileStore::Save(int folder, const Items& items) {
  std::string bytes(kMagic);
  for (const auto& [name, data] : items) {
    AppendField(bytes, name.first);
    AppendField(bytes, name.second);
    AppendField(bytes, data);
  }
  if (bytes.size() > kMaxStoreBytes) return kKeychainNotAvailable;
  // Left over by a write that was cut short; the folder lock keeps other writers out.
  unlinkat(folder, kNewItemsFile, 0);
  ScopedFd fd(openat(folder, kNewItemsFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
  if (!fd.IsValid()) return kKeychainWritePermission;
  // The order matters: the data is flushed before the rename, so the final name never refers to
  // content that is still unwritten, and a failure at any step leaves the old file in place.
  // fchmod gives exactly 0600 whatever bits the umask removed at creation.
  const bool written = fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), bytes) &&
                       fsync(fd.Get()) == 0 && fd.Close() &&
                       renameat(folder, kNewItemsFile, folder, kItemsFile) == 0;
  if (!written) {
    unlinkat(folder, kNewItemsFile, 0);
    return kKeychainNotAvailable;
  }
  // The rename changed the folder, so the folder needs its own flush for the new entry to outlast
  // a power cut.
  fsync(folder);
  return kKeychainOk;
}

KeychainStatus RootFileStore::Find(const std::string& service, const std::string& account,
                                   std::string& data) {
  ScopedFd folder;
  Items items;
  if (const KeychainStatus status = OpenAndLoad(folder, items); status != kKeychainOk) {
    return status;
  }
  const auto item = items.find({service, account});
  if (item == items.end()) return kKeychainItemNotFound;
  data = item->second;
  return kKeychainOk;
}

KeychainStatus RootFileStore::Create(const std::string& service, const std::string& account,
                                     const std::string& data) {
  ScopedFd folder;
  Items items;
  if (const KeychainStatus status = OpenAndLoad(folder, items); status != kKeychainOk) {
    return status;
  }
  // emplace leaves an existing entry alone and reports false, so a duplicate returns before
  // anything is written.
  if (!items.emplace(ItemName{service, account}, data).second) return kKeychainDuplicateItem;
  return Save(folder.Get(), items);
}

KeychainStatus RootFileStore::Modify(const std::string& service, const std::string& account,
                                     const std::string& data) {
  ScopedFd folder;
  Items items;
  if (const KeychainStatus status = OpenAndLoad(folder, items); status != kKeychainOk) {
    return status;
  }
  const auto item = items.find({service, account});
  if (item == items.end()) return kKeychainItemNotFound;
  item->second = data;
  return Save(folder.Get(), items);
}

KeychainStatus RootFileStore::Delete(const std::string& service, const std::string& account) {
  ScopedFd folder;
  Items items;
  if (const KeychainStatus status = OpenAndLoad(folder, items); status != kKeychainOk) {
    return status;
  }
  // An unknown name returns here, without rewriting the file.
  if (items.erase({service, account}) == 0) return kKeychainItemNotFound;
  return Save(folder.Get(), items);
}

}  // namespace platform::keychain
