#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace Basalt {

// Produces one registered object.
class IOCFactoryInterface {
public:
    virtual ~IOCFactoryInterface() = default;
    virtual const std::type_info& typeIdentity() const = 0;
    virtual const std::wstring& registrationName() const = 0;
    virtual std::shared_ptr<void> produce() = 0;
};

template <typename T>
class IOCBaseFactory : public IOCFactoryInterface {
public:
    explicit IOCBaseFactory(std::wstring name) : name_(std::move(name)) {}
    const std::type_info& typeIdentity() const override { return typeid(T); }
    const std::wstring& registrationName() const override { return name_; }
    std::shared_ptr<void> produce() override { return produceTyped(); }
    virtual std::shared_ptr<T> produceTyped() = 0;

private:
    std::wstring name_;
};

// Always hands out the one instance it was given.
template <typename T>
class IOCInstanceReturningFactory : public IOCBaseFactory<T> {
public:
    IOCInstanceReturningFactory(std::wstring name, std::shared_ptr<T> instance)
        : IOCBaseFactory<T>(std::move(name)), instance_(std::move(instance))
    {
    }
    std::shared_ptr<T> produceTyped() override { return instance_; }

private:
    std::shared_ptr<T> instance_;
};

constexpr const wchar_t* kDefaultRegistrationName = L"Unnamed registration";

// Registrations by type, then by name (ordinal comparison).
class IOCContainer {
public:
    using NamedFactories = std::map<std::wstring, std::shared_ptr<IOCFactoryInterface>>;
    using Registrations = std::map<size_t, NamedFactories>;

    virtual ~IOCContainer() = default;

    // Replaces any registration of (T, name) with one that returns instance.
    template <typename T>
    void registerInstance(const std::wstring& name, std::shared_ptr<T> instance)
    {
        NamedFactories& named = registrations_[typeid(T).hash_code()];
        named.erase(name);
        named.emplace(name, std::make_shared<IOCInstanceReturningFactory<T>>(name, std::move(instance)));
    }

    // Removes the registration of (T, name), if any; a type left without
    // registrations goes too.
    template <typename T>
    void unregister(const std::wstring& name)
    {
        const auto found = registrations_.find(typeid(T).hash_code());
        if (found != registrations_.end() && found->second.erase(name) != 0 && found->second.empty()) {
            registrations_.erase(found);
        }
    }

    const Registrations& registrations() const noexcept { return registrations_; }

private:
    Registrations registrations_;
};

}  // namespace Basalt
