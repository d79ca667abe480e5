/*
 * Keeps items in the session's Secret Service through libsecret's blocking calls. Each operation
 * builds the attributes that name the item, starts a CallBound whose watchdog thread cancels the
 * call when it takes too long, and turns a GError into a keychain status through one table. Open
 * hands the service connection to the object, but only Unlock passes it on; lookups, stores and
 * deletions use libsecret's password functions, which take no connection. Items are found by their
 * attributes, so changing the schema or the attribute values would hide items already stored.
 */
#include "platform/keychain/secret_service_keychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform::keychain {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// The GError deleter, like the ones above, is not run for a null pointer, so a raw error can be
// wrapped whether or not the call failed.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Every item is of the keychain's generic-password kind.
constexpr char kItemKind[] = "note";
// Nothing may depend on it: the service hands every value back as text/plain.
constexpr char kContentType[] = "application/octet-stream";

// SECRET_SCHEMA_NONE makes libsecret match the schema name along with the attributes, so items of
// other schemas are not found. The entry with a null name ends the attribute list.
const SecretSchema* ItemSchema() {
  static const SecretSchema schema = {"com.zelvo.Keychain.GenericPassword",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr};
  return &schema;
}

// What the service's errors mean to the keychain's callers.
struct ErrorRow {
  // A function instead of a value, because GLib hands out quarks at run time and they are not
  // constants.
  GQuark (*domain)();
  int code;
  KeychainStatus status;
};
// Locked, duplicate and missing objects keep their own meaning; a lost or absent service reads as
// no keychain, and a call that ran out of time as interaction not allowed. The
// G_IO_ERROR_CANCELLED row is the one that CallBound's own cancelling leads to.
const ErrorRow kErrorTable[] = {
    {secret_error_get_quark, SECRET_ERROR_IS_LOCKED, kKeychainAuthFailed},
    {secret_error_get_quark, SECRET_ERROR_ALREADY_EXISTS, kKeychainDuplicateItem},
    {secret_error_get_quark, SECRET_ERROR_NO_SUCH_OBJECT, kKeychainNoDefaultKeychain},
    {g_dbus_error_quark, G_DBUS_ERROR_UNKNOWN_OBJECT, kKeychainNoDefaultKeychain},
    {g_dbus_error_quark, G_DBUS_ERROR_SERVICE_UNKNOWN, kKeychainNoDefaultKeychain},
    {g_dbus_error_quark, G_DBUS_ERROR_NAME_HAS_NO_OWNER, kKeychainNoDefaultKeychain},
    {g_dbus_error_quark, G_DBUS_ERROR_DISCONNECTED, kKeychainNoDefaultKeychain},
    {g_io_error_quark, G_IO_ERROR_CLOSED, kKeychainNoDefaultKeychain},
    {g_dbus_error_quark, G_DBUS_ERROR_NO_REPLY, kKeychainInteractionNotAllowed},
    {g_dbus_error_quark, G_DBUS_ERROR_TIMEOUT, kKeychainInteractionNotAllowed},
    {g_io_error_quark, G_IO_ERROR_TIMED_OUT, kKeychainInteractionNotAllowed},
    {g_io_error_quark, G_IO_ERROR_CANCELLED, kKeychainInteractionNotAllowed},
};

// Domain and code must both match, since different domains reuse the same code numbers. An error
// without a row becomes kKeychainNotAvailable.
KeychainStatus StatusOf(const GError& error) {
  for (const ErrorRow& row : kErrorTable) {
    if (error.domain == row.domain() && error.code == row.code) return row.status;
  }
  return kKeychainNotAvailable;
}

// The attributes that name one item. The service speaks UTF-8 texts without NUL bytes.
class ItemAttributes {
 public:
  // The table stores the pointers without copying, so both strings must outlive this object; a
  // temporary passed here would leave it dangling. The entries are filled in even for invalid
  // text, so callers check valid() before they use get().
  ItemAttributes(const std::string& service, const std::string& account)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)),
        valid_(IsText(service) && IsText(account)) {
    g_hash_table_insert(table_.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(table_.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    g_hash_table_insert(table_.get(), const_cast<char*>("kind"), const_cast<char*>(kItemKind));
  }

  bool valid() const { return valid_; }
  GHashTable* get() const { return table_.get(); }

 private:
  // The table carries C strings, which end at the first NUL: a name of a, NUL, b would be cut to a
  // and reach a different item. Hence such names are refused, not shortened.
  static bool IsText(const std::string& text) {
    return text.find('\0') == std::string::npos &&
           g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  }

  std::unique_ptr<GHashTable, HashTableUnref> table_;
  const bool valid_;
};

// Cancels its call once `bound` has passed, unless the call ended first.
class CallBound {
 public:
  // The thread starts at once, so the time runs from construction and not from the call that uses
  // get().
  explicit CallBound(std::chrono::milliseconds bound)
      : cancellable_(g_cancellable_new()), watchdog_([this, bound] { Watch(bound); }) {}
  // Ends the watch early. The join has to finish before the members go, because the watchdog still
  // uses the mutex, the condition and the cancellable; without it, destroying the running
  // std::thread would terminate the process.
  ~CallBound() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_changed_.notify_one();
    watchdog_.join();
  }
  CallBound(const CallBound&) = delete;
  CallBound& operator=(const CallBound&) = delete;

  GCancellable* get() const { return cancellable_.get(); }

 private:
  // Sleeps until the destructor sets ended_ or the time is up. wait_for returns the predicate's
  // value, so false means that the time passed with the call still open. Testing ended_ also
  // covers spurious wakeups and a call that ended before this thread began to wait.
  void Watch(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!ended_changed_.wait_for(lock, bound, [this] { return ended_; })) {
      g_cancellable_cancel(cancellable_.get());
    }
  }

  std::unique_ptr<GCancellable, GObjectUnref> cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;      // guarded by mutex_
  std::thread watchdog_;    // started last, once the rest exists
};

}  // namespace

// Holds one reference to the service proxy and releases it together with the keychain object.
struct SecretServiceKeychain::Connection {
  std::unique_ptr<SecretService, GObjectUnref> service;
};

// Judges by the environment without connecting, so true does not promise that a bus answers. A
// non-empty address is enough; otherwise a runtime folder of /run/user/1000 needs a socket at
// /run/user/1000/bus.
bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::unique_ptr<SecretServiceKeychain> SecretServiceKeychain::Open(
    std::chrono::milliseconds callBound) {
  if (!HasSessionBus()) return nullptr;
  // Covers connecting and opening the session. The same length of time is then passed on, and the
  // object's later operations start their own bounds with it.
  const CallBound bound(callBound);
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, bound.get(), &raw);
  const ErrorPtr error(raw);
  // Any failure gives null, whatever its cause; the error is freed without being reported.
  if (service == nullptr) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->service.reset(service);
  return std::make_unique<SecretServiceKeychain>(std::move(connection), callBound);
}

SecretServiceKeychain::SecretServiceKeychain(std::unique_ptr<Connection> connection,
                                             std::chrono::milliseconds callBound)
    : connection_(std::move(connection)), callBound_(callBound) {}

// Defaulted here, where Connection is complete, because destroying a unique_ptr needs the full
// type it points to.
SecretServiceKeychain::~SecretServiceKeychain() = default;

KeychainStatus SecretServiceKeychain::Find(const std::string& service,
                                           const std::string& account, std::string& data) {
  const ItemAttributes attributes(service, account);
  if (!attributes.valid()) return kKeychainParam;
  const CallBound bound(callBound_);
  GError* raw = nullptr;
  const std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_password_lookupv_binary_sync(ItemSchema(), attributes.get(), bound.get(), &raw));
  const ErrorPtr error(raw);
  if (error) return StatusOf(*error);
  // A null value without an error is how libsecret reports that nothing matched.
  if (!value) return kKeychainItemNotFound;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Copied by length, so NUL bytes inside the data survive, and copied before value releases the
  // buffer on return.
  data.assign(bytes, length);
  return kKeychainOk;
}

// An existing item of the same name gets the new data here, while the root file store answers
// kKeychainDuplicateItem.
KeychainStatus SecretServiceKeychain::Create(const std::string& service,
                                             const std::string& account, const std::string& data) {
  return Store(service, account, data);
}

// Looks the item up first, because storing alone would create a missing one. Lookup and store each
// have their own bound, so the whole may take up to twice callBound_.
KeychainStatus SecretServiceKeychain::Modify(const std::string& service,
                                             const std::string& account, const std::string& data) {
  std::string current;
  const KeychainStatus found = Find(service, account, current);
  if (found != kKeychainOk) return found;
  return Store(service, account, data);
}

KeychainStatus SecretServiceKeychain::Store(const std::string& service,
                                            const std::string& account, const std::string& data) {
  const ItemAttributes attributes(service, account);
  if (!attributes.valid()) return kKeychainParam;
  // The size is passed explicitly, so the data may contain NUL bytes or be empty.
  const std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
  const CallBound bound(callBound_);
  GError* raw = nullptr;
  // Storing replaces an item with the same attributes.
  const gboolean stored =
      secret_password_storev_binary_sync(ItemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                         service.c_str(), value.get(), bound.get(), &raw);
  const ErrorPtr error(raw);
  if (error) return StatusOf(*error);
  return stored ? kKeychainOk : kKeychainNotAvailable;
}

KeychainStatus SecretServiceKeychain::Delete(const std::string& service,
                                             const std::string& account) {
  const ItemAttributes attributes(service, account);
  if (!attributes.valid()) return kKeychainParam;
  const CallBound bound(callBound_);
  GError* raw = nullptr;
  // False without an error means that no item matched, which becomes kKeychainItemNotFound below.
  const gboolean removed =
      secret_password_clearv_sync(ItemSchema(), attributes.get(), bound.get(), &raw);
  const ErrorPtr error(raw);
  if (error) return StatusOf(*error);
  return removed ? kKeychainOk : kKeychainItemNotFound;
}

// The user's login keyring stays as the user left it.
KeychainStatus SecretServiceKeychain::Lock() { return kKeychainOk; }

// Unlocks the default collection, and the service may prompt the user for it. One bound spans both
// the lookup and the prompt, so an answer that takes longer than callBound_ is cancelled and ends
// as kKeychainInteractionNotAllowed.
KeychainStatus SecretServiceKeychain::Unlock() {
  const CallBound bound(callBound_);
  GError* raw = nullptr;
  const std::unique_ptr<SecretCollection, GObjectUnref> collection(
      secret_collection_for_alias_sync(connection_->service.get(), SECRET_COLLECTION_DEFAULT,
                                       SECRET_COLLECTION_NONE, bound.get(), &raw));
  ErrorPtr error(raw);
  if (error) return StatusOf(*error);
  // No error and no collection means that the default alias points to nothing.
  if (!collection) return kKeychainNoDefaultKeychain;
  // An open collection returns at once, without a prompt.
  if (!secret_collection_get_locked(collection.get())) return kKeychainOk;
  // A list of one node on the stack, with no neighbours. It only borrows the collection, so it
  // must not be freed with g_list_free.
  GList objects = {collection.get(), nullptr, nullptr};
  // GLib expects the error pointer to be null when a call begins.
  raw = nullptr;
  // The count is all that is needed here, so the list of unlocked objects is declined with
  // nullptr.
  const gint unlocked =
      secret_service_unlock_sync(connection_->service.get(), &objects, bound.get(), nullptr, &raw);
  error.reset(raw);
  if (error) return StatusOf(*error);
  // None unlocked: the user dismissed the prompt.
  return unlocked > 0 ? kKeychainOk : kKeychainUserCanceled;
}

}  // namespace platform::keychain
