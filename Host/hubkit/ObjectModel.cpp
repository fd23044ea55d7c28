#include <hubkit.h>

#include <map>
#include <unordered_map>

namespace hubkit::classref {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<const UnknownBase*, std::string> live;
};

Registry& Watched()
{
    static Registry* registry = new Registry; // outlives every static object that may unregister
    return *registry;
}

struct ClassTable {
    std::mutex mutex;
    std::map<utility::Guid, ClassFactory> factories;
};

ClassTable& Classes()
{
    static ClassTable* table = new ClassTable;
    return *table;
}

} // namespace

UnknownBase::~UnknownBase()
{
    if (watched.load(std::memory_order_acquire)) ClassWatcher::RemoveObject(*this);
}

std::shared_ptr<UnknownBase> UnknownBase::GetSharedFromThis()
{
    std::shared_ptr<utility::detail::SharedAsVirtualBase> owner = weak_from_this().lock();
    if (!owner) return nullptr;
    return std::shared_ptr<UnknownBase>(std::move(owner), this);
}

void ClassWatcher::AddObject(UnknownBase& object)
{
    if (object.watched.exchange(true, std::memory_order_acq_rel)) return;
    Registry& registry = Watched();
    std::lock_guard lock(registry.mutex);
    registry.live.emplace(&object, std::string(object.GetUnknownTypeName().View()));
}

void ClassWatcher::RemoveObject(UnknownBase& object) noexcept
{
    Registry& registry = Watched();
    std::lock_guard lock(registry.mutex);
    registry.live.erase(&object);
}

std::size_t ClassWatcher::LiveObjectCount()
{
    Registry& registry = Watched();
    std::lock_guard lock(registry.mutex);
    return registry.live.size();
}

std::vector<std::string> ClassWatcher::LiveObjectNames()
{
    Registry& registry = Watched();
    std::lock_guard lock(registry.mutex);
    std::vector<std::string> names;
    for (const auto& [object, name] : registry.live) names.push_back(name);
    return names;
}

InterfaceRef<UnknownBase> SelfRef(UnknownBase& object)
{
    return InterfaceRef<UnknownBase>(&object, object.GetSharedFromThis());
}

void RegisterClass(const utility::Guid& classId, ClassFactory factory)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    table.factories[classId] = std::move(factory);
}

void UnregisterClass(const utility::Guid& classId)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    table.factories.erase(classId);
}

InterfaceRef<UnknownBase> CreateClassInstanceRef(const utility::Guid& classId)
{
    ClassFactory factory;
    {
        ClassTable& table = Classes();
        std::lock_guard lock(table.mutex);
        auto found = table.factories.find(classId);
        if (found == table.factories.end()) return nullptr;
        factory = found->second;
    }
    return factory(); // outside the lock: a factory may create other registered classes
}

} // namespace hubkit::classref
