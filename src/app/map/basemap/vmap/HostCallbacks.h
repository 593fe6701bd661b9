// CVHostCallbacks: the engine's registry of host functions that property
// bundles name by handle. A function of any signature is registered under
// (family, key); the handle a bundle carries is an opaque token of that
// registration (never an address), and Find hands the function back only
// for the current token of (family, key) and the signature it was
// registered with. Registering again replaces function and token.
//
// Threads: any; one mutex guards the table, and Find returns the function
// for the caller to call after the registry's lock is gone.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <type_traits>

class CVHostCallbacks {
public:
    using AnyFn = void (*)();

    // Registers fn (a function pointer) under (family, key); its handle.
    template <class Fn>
    static const void* Register(const std::string& family, const std::string& key, Fn fn) {
        static_assert(std::is_pointer<Fn>::value && std::is_function<typename std::remove_pointer<Fn>::type>::value,
                      "a function pointer");
        return RegisterAny(family, key, reinterpret_cast<AnyFn>(fn), typeid(Fn));
    }
    static void Unregister(const std::string& family, const std::string& key);
    // The current token of (family, key); null without a registration.
    static const void* Handle(const std::string& family, const std::string& key);
    // The function when handle is the current token of (family, key) and it
    // was registered as Fn; else null.
    template <class Fn>
    static Fn Find(const std::string& family, const std::string& key, const void* handle) {
        return reinterpret_cast<Fn>(FindAny(family, key, handle, typeid(Fn)));
    }

private:
    static const void* RegisterAny(const std::string& family, const std::string& key, AnyFn fn,
                                   const std::type_info& type);
    static AnyFn FindAny(const std::string& family, const std::string& key, const void* handle,
                         const std::type_info& type);
};
