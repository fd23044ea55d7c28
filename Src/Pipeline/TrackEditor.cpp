#include "Pipeline/TrackEditor.h"

#include <luxel.h>

#include <Kerfix/ResultCodes.h>

#include "Audio/ConstantGainConstantPowerMixingAudioTransition.h"

namespace Kerfix {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using tessera::TickTime;

namespace {

const hubkit::utility::ImmutableString kCrossDissolveMatchName =
    hubkit::utility::ImmutableString::Create(std::string_view("Vo.Orsk Cross Dissolve New"));
const hubkit::utility::Guid kVideoTransitionFactoryClassId("E051DEFB-E6DB-4085-B934-2673A966733C");

// A failed precondition: reported to the host, then raised as a contract violation.
void AssertThat(bool condition, const char* expression, const char* function, int line)
{
    if (condition) return;
    hubkit::oUTF8StringStream message;
    message << "precondition failed: " << expression;
    if (hubkit::debug::DoSimpleAssert(__FILE__, line, function, expression, message.str().c_str()) &&
        hubkit::debug::IsDebuggerAttached())
        hubkit::debug::BreakIntoDebugger();
    hubkit::error::ThrowError(0, "$$$/hubkit/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!",
                              105u, 25, true, {}, {}, {}, {});
}

std::uint32_t ExecuteActionWithoutUndo(const InterfaceRef<spindle::IExecutor>& inExecutor,
                                       const InterfaceRef<spindle::IAction>& inAction, void* scratch)
{
    AssertThat(inExecutor.Get() != nullptr, "inExecutor != 0", __func__, __LINE__);
    AssertThat(inAction.Get() != nullptr, "inAction != 0", __func__, __LINE__);
    return static_cast<std::uint32_t>(inExecutor->Execute(inAction, 0, scratch, false));
}

// Holds the sequence model's upgrade lock for a scope.
class UpgradeLockScope {
public:
    UpgradeLockScope() : mutex(spindle::GetSpindleUpgradeLock()) { mutex.Lock(nullptr); }
    ~UpgradeLockScope() { mutex.Unlock(); }
    UpgradeLockScope(const UpgradeLockScope&) = delete;
    UpgradeLockScope& operator=(const UpgradeLockScope&) = delete;

private:
    spindle::UpgradeMutex& mutex;
};

TickTime TrackEnd(const InterfaceRef<spindle::IClipTrack>& track)
{
    return QueryInterfaceRef<spindle::ITrack>(track)->GetEndTime();
}

InterfaceRef<spindle::ITrackItem> ClipAt(const InterfaceRef<spindle::IClipTrack>& track, const TickTime& time)
{
    InterfaceRef<spindle::ITrackItem> item;
    track->GetTrackItemAt(item, 1, time, true);
    return item;
}

} // namespace

TrackEditor::TrackEditor(const InterfaceRef<spindle::ISequence>& sequence, const std::atomic<bool>& cancelled)
    : sequence(sequence), cancelled(cancelled)
{
}

std::uint32_t TrackEditor::EditTrack(const CutList& cuts, const InterfaceRef<spindle::IClipTrack>& track,
                                     std::uint32_t trackIndex, const tessera::FrameRate& rate,
                                     spindle::MediaType mediaType)
{
    TickTime offset;
    for (const CutPoint& cut : cuts) {
        if (IsCancelled()) break;
        const TickTime cutTime = (cut.time + offset).AlignToNearestFrame(rate);
        if (TrackEnd(track) < cutTime) break;
        TickTime delta = IsInsertion(cut.kind) ? cut.duration : -cut.duration;
        const TickTime end = (cutTime + delta).AlignToNearestFrame(rate);
        delta = end - cutTime;
        offset += delta;
        EditAtCut(track, trackIndex, cutTime, delta, rate, cut.transitionDuration, mediaType, cut);
    }
    return IsCancelled() ? kResultCancelled : kResultSuccess;
}

std::uint32_t TrackEditor::EditAtCut(const InterfaceRef<spindle::IClipTrack>& track, std::uint32_t trackIndex,
                                     const TickTime& cutTime, const TickTime& delta, const tessera::FrameRate& rate,
                                     const TickTime& transitionDuration, spindle::MediaType mediaType,
                                     const CutPoint& cut)
{
    if (TrackEnd(track) < cutTime) return kResultSuccess;
    InterfaceRef<spindle::ISequenceEditor> editor = Editor();
    UpgradeLockScope lock;
    editor.operator->(); // an empty editor raises here, under the lock

    InterfaceRef<spindle::IAction> razor;
    editor->CreateRazorAction(razor, mediaType, trackIndex, cutTime, false, mediaType);
    Execute(razor);

    InterfaceRef<spindle::ITrackItem> left = ClipAt(track, cutTime + TickTime(-2, rate));
    InterfaceRef<spindle::ITrackItem> right = ClipAt(track, cutTime + TickTime(2, rate));
    if (!left || !right) return kResultFailure;

    for (const InterfaceRef<spindle::ITrackItem>* item : {&right, &left}) {
        InterfaceRef<spindle::IItemGroup> group = sequence->GetItemGroup(*item, true);
        if (!group) continue;
        InterfaceRef<spindle::IAction> groupAction;
        editor->CreateGroupAction(groupAction, group);
        Execute(groupAction);
    }

    if (delta > TickTime()) {
        Move(right, delta);
        TrimEnd(left, delta);
    } else {
        TrimEnd(left, delta);
        Move(right, left->GetEndTime() - right->GetStartTime());
    }

    if (transitionDuration > TickTime()) PlaceTransition(track, cutTime + delta, transitionDuration, mediaType, cut);
    return kResultSuccess;
}

void TrackEditor::PlaceTransition(const InterfaceRef<spindle::IClipTrack>& track, const TickTime& time,
                                  const TickTime& duration, spindle::MediaType mediaType, const CutPoint& cut)
{
    InterfaceRef<spindle::ITransition> transition;
    if (mediaType == spindle::kMediaType_Video) {
        InterfaceRef<luxel::IVideoTransitionFactory> factory = QueryInterfaceRef<luxel::IVideoTransitionFactory>(
            hubkit::classref::CreateClassInstanceRef(kVideoTransitionFactoryClassId));
        InterfaceRef<hubkit::classref::UnknownBase> effect = factory->CreateByMatchName(kCrossDissolveMatchName);
        transition = QueryInterfaceRef<spindle::ITransition>(factory->CreateTransition(effect));
    } else {
        transition = QueryInterfaceRef<spindle::ITransition>(CreateDynamicFade(cut.score));
    }
    InterfaceRef<spindle::ITrackItem> item =
        spindle::TrackItemFactory::CreateTransitionTrackItem(transition, duration, 0.5f, nullptr);
    InterfaceRef<spindle::IAction> action;
    Editor()->CreateAddTransitionAction(action, item, QueryInterfaceRef<spindle::ITrack>(track)->GetTrackId(), time,
                                        false, mediaType, true);
    Execute(action);
}

void TrackEditor::Move(const InterfaceRef<spindle::ITrackItem>& item, TickTime amount)
{
    EditSelected(item, [&](InterfaceRef<spindle::IAction>& action, const InterfaceRef<spindle::ITrackItemSelection>& selection,
                           spindle::OwnerId& owner) {
        Editor()->CreateMoveAction(action, selection, amount, 0, 0, false, false, false, false, owner);
    });
}

void TrackEditor::TrimEnd(const InterfaceRef<spindle::ITrackItem>& item, TickTime amount)
{
    EditSelected(item, [&](InterfaceRef<spindle::IAction>& action, const InterfaceRef<spindle::ITrackItemSelection>& selection,
                           spindle::OwnerId& owner) {
        Editor()->CreateTrimEndAction(action, selection, 1, amount, false, false, false, false, false, owner);
    });
}

void TrackEditor::EditSelected(const InterfaceRef<spindle::ITrackItem>& item, const MakeItemAction& makeAction)
{
    if (item->IsEditable() == 0) return;
    InterfaceRef<spindle::ITrackItemSelection> selection = spindle::TrackItemSelectionFactory::CreateSelection();
    selection->Add(item, 0);
    UpgradeLockScope lock; // taken again: the caller holds it already
    spindle::OwnerId owner = item->GetOwnerId();
    InterfaceRef<spindle::IAction> action;
    makeAction(action, selection, owner);
    Execute(action);
}

void TrackEditor::Execute(const InterfaceRef<spindle::IAction>& action)
{
    std::int64_t scratch = 0;
    ExecuteActionWithoutUndo(QueryInterfaceRef<spindle::IExecutor>(Editor()), action, &scratch);
}

InterfaceRef<spindle::ISequenceEditor> TrackEditor::Editor() const
{
    return QueryInterfaceRef<spindle::ISequenceEditor>(sequence);
}

} // namespace Kerfix
