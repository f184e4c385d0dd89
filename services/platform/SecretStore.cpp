/*
 * Keeps one remembered sign-in (user name and password, joined as one JSON text) in the platform's
 * secret store: a generic password in the Keychain on macOS, a Secret Service item through
 * libsecret elsewhere. createForPlatform hands out the test factory's store while one is set, and
 * the platform class otherwise. On Linux every store, load and remove loads libsecret through
 * LazyLibrary on first use and reaches it only through the resolved function table. Each operation
 * reports through a Result; load also leaves its optional empty when there is no item or the item
 * cannot be decoded.
 */
#include "services/platform/SecretStore.h"

#include <mutex>

#if JUCE_MAC
 #include <Security/Security.h>
#else
 #include "ground/platform/LazyLibrary.h"

 #include <libsecret/secret.h>
#endif

namespace
{
// The one item this application keeps, under a name of its own.
const char* const applicationId = "com.quarvel.dozezudovovizi";
// On macOS the label is set only when the item is first added; on Linux it is passed on every
// store.
const char* const itemLabel = "Quarvel Dozezudo Vovizi sign-in";

// Both texts travel as one secret, so the pair is written and replaced in one call.
juce::String encode (const SecretStore::Credentials& credentials)
{
    // For example {"userName":"a","password":"b"}; the true argument keeps the JSON on one line.
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("userName", credentials.userName);
    object->setProperty ("password", credentials.password);
    return juce::JSON::toString (juce::var (object.get()), true);
}

// Text that does not parse reads back as void properties, so it also ends in nothing.
std::optional<SecretStore::Credentials> decode (const juce::String& text)
{
    const auto parsed = juce::JSON::parse (text);
    const auto& userName = parsed["userName"];
    const auto& password = parsed["password"];

    // A missing field, or one that holds a number, gives nothing rather than an empty text.
    if (! userName.isString() || ! password.isString())
        return std::nullopt;

    return SecretStore::Credentials { userName.toString(), password.toString() };
}

#if JUCE_MAC
//==============================================================================
template <typename CFType>
struct CFReleaser
{
    void operator() (CFType object) const noexcept
    {
        if (object != nullptr)
            CFRelease (object);
    }
};

// A unique_ptr over the pointee type, so that its owner releases a CF reference exactly once.
template <typename CFType>
using CFOwned = std::unique_ptr<std::remove_pointer_t<CFType>, CFReleaser<CFType>>;

CFOwned<CFStringRef> toCFString (const char* text)
{
    return CFOwned<CFStringRef> (CFStringCreateWithCString (kCFAllocatorDefault, text, kCFStringEncodingUTF8));
}

juce::Result keychainFailure (const char* action, OSStatus status)
{
    CFOwned<CFStringRef> message (SecCopyErrorMessageString (status, nullptr));
    // Falls back to the numeric status when the system gives no message text.
    const auto reason = message != nullptr ? juce::String::fromCFString (message.get()) : juce::String (status);
    return juce::Result::fail (juce::String ("The Keychain could not ") + action + ": " + reason);
}

/** The Keychain's generic password of this application: the service and the account name it. */
class KeychainSecretStore final : public SecretStore
{
public:
    // Replaces the data of an existing item first; only when no item exists does it add one,
    // reusing the query with the label and data added.
    juce::Result store (const Credentials& credentials) override
    {
        const auto text = encode (credentials).toStdString();
        CFOwned<CFDataRef> data (CFDataCreate (kCFAllocatorDefault,
                                               reinterpret_cast<const UInt8*> (text.data()),
                                               (CFIndex) text.size()));
        auto query = makeItemQuery();

        CFOwned<CFMutableDictionaryRef> changes (CFDictionaryCreateMutable (kCFAllocatorDefault, 0,
                                                                            &kCFTypeDictionaryKeyCallBacks,
                                                                            &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue (changes.get(), kSecValueData, data.get());

        auto status = SecItemUpdate (query.get(), changes.get());

        if (status == errSecItemNotFound)
        {
            // The temporary CFString may be released at the end of the statement, because the
            // dictionary's value callbacks retain it.
            CFDictionarySetValue (query.get(), kSecAttrLabel, toCFString (itemLabel).get());
            CFDictionarySetValue (query.get(), kSecValueData, data.get());
            status = SecItemAdd (query.get(), nullptr);
        }

        return status == errSecSuccess ? juce::Result::ok() : keychainFailure ("store the sign-in", status);
    }

    // found is cleared first, so a failure or a missing item leaves it empty.
    juce::Result load (std::optional<Credentials>& found) override
    {
        found.reset();
        auto query = makeItemQuery();
        CFDictionarySetValue (query.get(), kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue (query.get(), kSecMatchLimit, kSecMatchLimitOne);

        CFTypeRef result = nullptr;
        const auto status = SecItemCopyMatching (query.get(), &result);
        // Takes over the returned reference, so that it is released on every return path.
        CFOwned<CFTypeRef> owned (result);

        if (status == errSecItemNotFound)
            return juce::Result::ok();

        if (status != errSecSuccess)
            return keychainFailure ("read the sign-in", status);

        // Data of another type, or data that does not decode, leaves found empty and still returns
        // ok.
        if (result != nullptr && CFGetTypeID (result) == CFDataGetTypeID())
        {
            const auto data = static_cast<CFDataRef> (result);
            found = decode (juce::String::fromUTF8 (reinterpret_cast<const char*> (CFDataGetBytePtr (data)),
                                                    (int) CFDataGetLength (data)));
        }

        return juce::Result::ok();
    }

    juce::Result remove() override
    {
        const auto status = SecItemDelete (makeItemQuery().get());

        // Nothing to remove counts as success, so removing twice does no harm.
        if (status == errSecSuccess || status == errSecItemNotFound)
            return juce::Result::ok();

        return keychainFailure ("remove the sign-in", status);
    }

private:
    // Class, service and the fixed account name identify the one item. A fresh dictionary is built
    // for each call because store and load add keys to it.
    static CFOwned<CFMutableDictionaryRef> makeItemQuery()
    {
        CFOwned<CFMutableDictionaryRef> query (CFDictionaryCreateMutable (kCFAllocatorDefault, 0,
                                                                          &kCFTypeDictionaryKeyCallBacks,
                                                                          &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue (query.get(), kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue (query.get(), kSecAttrService, toCFString (applicationId).get());
        CFDictionarySetValue (query.get(), kSecAttrAccount, toCFString ("remembered-sign-in").get());
        return query;
    }
};
#else
//==============================================================================
const SecretSchema& signInSchema()
{
    // Built once. The single string attribute "application" identifies the item; the zeroed
    // entries after it end libsecret's attribute list.
    static const SecretSchema schema = []
    {
        SecretSchema s {};
        s.name = "com.quarvel.dozezudovovizi.RememberedSignIn";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "application", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();

    return schema;
}

/** libsecret (with glib and gio) is opened when the remembered sign-in is first read or
    written, not by the dynamic loader at start: that happens after the window shows. */
struct SecretServiceFunctions
{
    decltype (&secret_password_store_sync) storeSync;
    decltype (&secret_password_lookup_sync) lookupSync;
    decltype (&secret_password_clear_sync) clearSync;
    decltype (&secret_password_free) passwordFree;
    decltype (&g_error_free) errorFree;
};

SecretServiceFunctions secretService {}; // written once, under the library's lock, before it counts as loaded

LazyLibrary& secretServiceLibrary()
{
    static LazyLibrary library ("libsecret-1.so.0", "The Secret Service cannot be used");
    return library;
}

// The && chain stops at the first symbol that fails to resolve.
bool resolveSecretService (void* handle, juce::String& missing)
{
    auto& f = secretService;
    return LazyLibrary::resolve (handle, "secret_password_store_sync", f.storeSync, missing) &&
           LazyLibrary::resolve (handle, "secret_password_lookup_sync", f.lookupSync, missing) &&
           LazyLibrary::resolve (handle, "secret_password_clear_sync", f.clearSync, missing) &&
           LazyLibrary::resolve (handle, "secret_password_free", f.passwordFree, missing) &&
           LazyLibrary::resolve (handle, "g_error_free", f.errorFree, missing);
}

// Gives the filled table only once the library has loaded and every symbol has resolved, and
// nullptr with the error text otherwise.
const SecretServiceFunctions* loadSecretService (juce::String& error)
{
    return secretServiceLibrary().load (resolveSecretService, error) ? &secretService : nullptr;
}

// Copies the message before freeing the GError. A null error, as when a call fails without setting
// one, reads "unknown error".
juce::Result secretServiceFailure (const SecretServiceFunctions& f, const char* action, GError* error)
{
    const juce::String reason (error != nullptr ? juce::String::fromUTF8 (error->message) : "unknown error");

    if (error != nullptr)
        f.errorFree (error);

    return juce::Result::fail (juce::String ("The Secret Service could not ") + action + ": " + reason);
}

/** The Secret Service's item of this application, found by the attribute that names it. */
class SecretServiceStore final : public SecretStore
{
public:
    juce::Result store (const Credentials& credentials) override
    {
        juce::String loadFailure;
        const auto* f = loadSecretService (loadFailure);

        if (f == nullptr)
            return juce::Result::fail (loadFailure);

        GError* error = nullptr;
        // The secret is the JSON text; the trailing nullptr ends the attribute name/value list.
        const auto stored = f->storeSync (&signInSchema(), SECRET_COLLECTION_DEFAULT, itemLabel,
                                          encode (credentials).toRawUTF8(), nullptr, &error,
                                          "application", applicationId, nullptr);

        // Success needs both a true return and no error.
        return stored && error == nullptr ? juce::Result::ok() : secretServiceFailure (*f, "store the sign-in", error);
    }

    juce::Result load (std::optional<Credentials>& found) override
    {
        found.reset();
        juce::String loadFailure;
        const auto* f = loadSecretService (loadFailure);

        if (f == nullptr)
            return juce::Result::fail (loadFailure);

        GError* error = nullptr;
        // A null secret with no error means that no item exists.
        gchar* secret = f->lookupSync (&signInSchema(), nullptr, &error, "application", applicationId, nullptr);

        if (error != nullptr)
            return secretServiceFailure (*f, "read the sign-in", error);

        if (secret != nullptr)
        {
            found = decode (juce::String::fromUTF8 (secret));
            // The copy in juce::String outlives the libsecret buffer freed here.
            f->passwordFree (secret);
        }

        return juce::Result::ok();
    }

    juce::Result remove() override
    {
        juce::String loadFailure;
        const auto* f = loadSecretService (loadFailure);

        if (f == nullptr)
            return juce::Result::fail (loadFailure);

        GError* error = nullptr;
        // Whether an item was actually cleared is ignored; only an error fails, so an absent item
        // is ok.
        f->clearSync (&signInSchema(), nullptr, &error, "application", applicationId, nullptr);

        return error == nullptr ? juce::Result::ok() : secretServiceFailure (*f, "remove the sign-in", error);
    }
};
#endif
} // namespace

namespace
{
std::mutex factoryLock;
std::function<std::unique_ptr<SecretStore>()> factoryForTesting; // guarded by factoryLock
} // namespace

// An empty function makes createForPlatform build the platform store again.
void SecretStore::setPlatformStoreFactoryForTesting (std::function<std::unique_ptr<SecretStore>()> factory)
{
    const std::lock_guard<std::mutex> guard (factoryLock);
    factoryForTesting = std::move (factory);
}

std::unique_ptr<SecretStore> SecretStore::createForPlatform()
{
    {
        const std::lock_guard<std::mutex> guard (factoryLock);

        // The factory runs while the lock is held, so it must not call
        // setPlatformStoreFactoryForTesting, because std::mutex is not recursive.
        if (factoryForTesting)
            return factoryForTesting();
    }

#if JUCE_MAC
    return std::make_unique<KeychainSecretStore>();
#else
    return std::make_unique<SecretServiceStore>();
#endif
}

// On macOS this has no effect; elsewhere it changes the library that the next load opens.
void SecretStore::setLibraryNameForTesting (const juce::String& name)
{
#if JUCE_MAC
    juce::ignoreUnused (name);
#else
    secretServiceLibrary().setLibraryNameForTesting (name);
#endif
}
