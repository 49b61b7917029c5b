// Random sequences of operations on three trees, each step checked against a plain model of the
// trees (TreeModel.h): adding, growing and shrinking, deleting, clearing, moving within a tree and
// between trees, copy, cut and paste through the clipboard and by message, OLE drags within a
// tree and between trees (the trees' own data, no source, another program's data), sorting by
// a column, by a header click and by itself, expanding and collapsing, hiding, filtering,
// selecting, focusing, check boxes, saving and loading, read-only trees, and a tree freed in the
// middle; nodes that are initialised and get their children on demand; event handlers that refuse
// moves and copies, raise, delete nodes or free a tree (in the reports and reads of moves, pastes
// and drops). After every step each tree holds exactly
// the model's nodes, links, counts, flags, check states, rows, focus and range anchor, no update
// bracket is left open, every operation answered what the model answers and raised where it
// raises, and an operation that answers failure changed nothing. A failing case names its seed,
// its first failure and the shortest sequence found that still fails, each replay on new trees.
#include "Fuzz.h"
#include "SequenceTree.h"
#include "Shrink.h"

#include "FaultTrap.h"
#include "ForeignDataObject.h"

#include <map>
#include <sstream>

namespace {

namespace M = TreeModel;
using M::THandler;

// One step: what it does, and the random numbers that pick its trees, nodes, modes and handlers in
// whatever state the steps before it leave.
enum class TKind {
    // Steps draws each kind by a weight, apart from Deep, which it sets at one fixed place of some
    // sequences. Move and MoveChildrenAcross share one method, as do Sort and SortTree, Copy and
    // Cut, and FullExpand and FullCollapse; that method tells them apart by the kind.
    Add, Grow, RootCount, Delete, DeleteChildren, DeleteSelected, Clear, Move, Select, ClearSelection, Focus,
    Toggle, FullExpand, FullCollapse, Visibility, Filter, Check, Sort, SortTree, HeaderClick, AutoSort, Copy,
    Cut, Paste, Drag, SaveLoad, ClearClipboard, ReadOnly, FreeTree, Deep, MoveChildrenAcross
};
// A step holds no node or tree, only numbers that are reduced modulo whatever choices exist when
// it runs. So a step keeps a meaning after earlier steps are dropped, which lets the shrinker cut
// a sequence anywhere and replay the rest.
struct TStep {
    TKind Kind;
    // By convention R[0] picks the tree and R[7] the raising handler; what the numbers between
    // mean differs by kind. Using one number for two choices ties them together unless it is
    // divided or shifted first, as the steps below do.
    std::array<uint32_t, 8> R;
};

// Indexed by the numeric value of TVTNodeAttachMode, so the order must follow that enumeration.
// Mode never gives the value 0, so the first entry only fills its place.
const char* const ModeNames[] = {"nowhere", "before", "after", "as first child of", "as last child of"};
// Indexed, like the table after it, by the numeric value of M::TRefusal; the empty text stands for
// no refusal, so it can be added to a description unconditionally.
const char* const RefusalNames[] = {"", " (the source refuses every move)", " (the source refuses every third move)"};
const char* const CopyRefusalNames[] = {"", " (the target refuses every copy)", " (the target refuses every third copy)"};
constexpr const char* Names[3] = {"A", "B", "C"};

// Skips the value 0, which attaches nowhere: r = 6 gives 1 + 2 = 3, as first child.
TVTNodeAttachMode Mode(uint32_t r) { return static_cast<TVTNodeAttachMode>(1 + r % 4); }
// Half of the numbers refuse nothing, a quarter refuse all and a quarter every third, so most
// refusals do not hide what a successful operation does.
M::TRefusal Refusal(uint32_t r) { return r % 4 == 0 ? M::TRefusal::All : r % 4 == 1 ? M::TRefusal::EveryThird : M::TRefusal::None; }

// A handler of the list raises at its first, second or third call, in one step of three.
M::TStepHandlers Raising(uint32_t r, std::initializer_list<THandler> choices)
{
    M::TStepHandlers handlers;
    // An empty list must be ruled out before the modulo below. One number gives three choices by
    // being divided between them: with five handlers, r = 201 is a multiple of 3, 201 / 3 % 5 = 2
    // picks the third handler, and 201 / 97 % 3 = 2 lets it raise at its third call, since RaiseAt
    // counts from 0.
    if (choices.size() > 0 && r % 3 == 0) {
        handlers.Raises = choices.begin()[r / 3 % choices.size()];
        handlers.RaiseAt = static_cast<int>(r / 97 % 3);
    }
    return handlers;
}

// Nodes of another program's data object: a few nodes, some with children, some uninitialised or
// announcing children they do not hold yet, numbered from the test's counter.
std::vector<std::unique_ptr<M::TNode>> ForeignNodes(uint32_t r, int64_t& nextId)
{
    std::vector<std::unique_ptr<M::TNode>> nodes;
    const uint32_t count = 1 + r % 3;
    // The count is fixed before the loop, because r shrinks by a factor of 7 per node to give each
    // its own remainders. For r = 10 there are two nodes: the first, from 10, is a checked check
    // box without children; the second, from 1, is selected and holds one child.
    for (uint32_t i = 0; i < count; ++i, r /= 7) {
        auto node = std::make_unique<M::TNode>();
        node->Id = nextId++;
        node->Initialized = r % 3 != 0;
        // The remainder 6 by 15 used for the disabled flag below implies the remainder 1 by 5
        // tested here, so such a node is selected and disabled together. It is also a multiple of
        // 3 and thus uninitialised; r = 6 is the smallest case.
        node->Selected = r % 5 == 1;
        // Some are selected and disabled at once, as a stream may hold them.
        node->Disabled = r % 11 == 3 || r % 15 == 6;
        node->CheckType = r % 4 == 2 ? ctCheckBox : ctNone;
        // A remainder of 2 by 8 implies 2 by 4, so of the nodes with a check box about half start
        // checked: r = 10 is checked, r = 6 is not.
        node->CheckState = node->CheckType == ctCheckBox && r % 8 == 2 ? csCheckedNormal : csUncheckedNormal;
        if (r % 4 == 1) {
            auto child = std::make_unique<M::TNode>();
            child->Id = nextId++;
            child->Initialized = true;
            // The plain parent pointer stays right when the node's unique_ptr is moved into the
            // list below, since the move passes on ownership and leaves the node at its address.
            child->Parent = node.get();
            node->Children.push_back(std::move(child));
        }
        node->HasChildren = !node->Children.empty() || r % 6 == 5;
        // Expanded whether initialised or not: initialising an expanded node asks for its children.
        node->Expanded = node->HasChildren && r % 2 == 0;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Node chunks of the tree stream format, as another program writes them: the base record, the
// children, and a user chunk with the node's data.
void Encode(const M::TNode& node, std::string& out)
{
    // Appends raw bytes in the machine's own byte order and without padding between fields, so the
    // fields below must be put in exactly the order and width the reading tree expects.
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    auto put32 = [&](uint32_t v) { put(&v, 4); };
    // Positions are kept as offsets, not pointers, because every append, and the recursion into
    // children, may move the string's buffer.
    const size_t nodeAt = out.size();
    put32(1);
    // The second word of a chunk's header is the size of its body. It is written as zero here and
    // filled in at the end, when the children and the node's data are known to have been appended.
    put32(0);
    const size_t baseAt = out.size();
    put32(2);
    put32(0);
    // The reader learns from this count how many node chunks follow inside the base chunk, so it
    // must match the loop over the children below.
    put32(static_cast<uint32_t>(node.Children.size()));
    put32(18);
    // Every foreign node is written as visible. Each state takes the bit of its enumeration value,
    // so all states used here must have values below 16 to fit the two bytes.
    uint16_t states = 1u << static_cast<unsigned>(vsVisible);
    auto flag = [&](bool on, TVirtualNodeState s) {
        // The shift and the bitwise or are done in int, hence the cast back to 16 bits.
        if (on) states = static_cast<uint16_t>(states | (1u << static_cast<unsigned>(s)));
    };
    flag(node.Initialized, vsInitialized);
    flag(node.Expanded, vsExpanded);
    flag(node.HasChildren, vsHasChildren);
    flag(node.Selected, vsSelected);
    flag(node.Disabled, vsDisabled);
    put(&states, 2);
    const uint8_t record[3] = {50, static_cast<uint8_t>(node.CheckState), static_cast<uint8_t>(node.CheckType)};
    put(record, 3);
    put32(0);
    // Children are nested inside the base chunk, after its fixed record and before its size is
    // taken. Moving this loop below the size would leave the children outside the chunk that
    // counts them.
    for (const auto& child : node.Children) Encode(*child, out);
    // The size leaves out the 8 bytes of the header itself. For a node without children the body
    // is 4 + 4 + 2 + 3 + 4 = 17 bytes; each child adds its whole chunk, header included.
    const uint32_t baseSize = static_cast<uint32_t>(out.size() - baseAt - 8);
    // Copied bytewise, since a chunk can begin at an offset that is not a multiple of four after
    // records of 17 bytes.
    std::memcpy(&out[baseAt + 4], &baseSize, 4);
    put32(4);
    put32(sizeof(TSeqNodeData));
    // The node's data goes out as the raw bytes of TSeqNodeData, so a change to that structure
    // changes this chunk's size and content as well.
    const TSeqNodeData data{node.Id, node.Births, node.Gen};
    put(&data, sizeof(data));
    // Covers both inner chunks. A childless node comes to 8 + 17 for the base and 8 +
    // sizeof(TSeqNodeData) for the user chunk, so 33 bytes more than the data.
    const uint32_t nodeSize = static_cast<uint32_t>(out.size() - nodeAt - 8);
    std::memcpy(&out[nodeAt + 4], &nodeSize, 4);
}

// A data object of another program: with node chunks in "Virtual Tree Data", or with text only.
TComPtr<IDataObject> ForeignObject(const M::TData& data)
{
    auto* object = new TForeignDataObject;
    // The plain pointer is kept beside the holder because Put belongs to the test's class and not
    // to IDataObject; the holder keeps the object alive and is what the caller gets.
    TComPtr<IDataObject> held(object);
    if (data.HasTreeData) {
        std::string chunks;
        for (const auto& node : data.Nodes) Encode(*node, chunks);
        const uint32_t length = static_cast<uint32_t>(chunks.size());
        // The clipboard format begins with the length of the chunks in four bytes. The explicit 4
        // is needed because the bytes of the length usually include zeros, at which a string made
        // from a plain character pointer would end.
        object->Put(CF_VIRTUALTREEDATA, std::string(reinterpret_cast<const char*>(&length), 4) + chunks);
    } else {
        // The length of 5 keeps the closing zero, which CF_TEXT requires as the end of its text.
        object->Put(CF_TEXT, std::string("text\0", 5));
    }
    return held;
}

// A sequence run on three new trees, from the start state its seed gives.
class TSequence {
public:
    TSequence(TForm& form, uint32_t seed) : FForm(form)
    {
        // The clipboard is shared by the whole session, so what an earlier case or replay left
        // there would otherwise be pasted here while the new model believes it empty.
        OleSetClipboard(nullptr);
        // The mouse stays off the trees: a node under it is hit-tested, and so initialised.
        SetCursorPos(1200, 1000);
        // Records what the application is handed, so that Trapped can compare it with what the
        // model expects. The lambda holds this object, which is why the destructor takes it away
        // again.
        Application->OnException = [this](TObject*, const std::exception& e) { FHanded.push_back(e.what()); };
        FCalls.DoAct = [this](const M::TAct& act) { RealAct(act); };
        // The keys 1, 2 and 3 must be those FModel is built with, and FNextKey goes on from 4.
        for (int t = 0; t < 3; ++t) FReal[t] = Make(t, t + 1);
        // The start state depends on the seed alone. A replay with fewer steps therefore begins
        // with the same trees, which shrinking needs to compare like with like.
        std::mt19937 random(seed);
        for (int t = 0; t < 3; ++t) {
            // Set before the nodes are added, so that such a tree sorts itself, and the model with
            // it, from its first node on.
            if (random() % 3 == 0) SetAutoSort(t, true);
            const int count = 3 + static_cast<int>(random() % 9);
            for (int i = 0; i < count; ++i) {
                // Asked for anew on each round, so that a node just added can become the parent of
                // the next. Three to eleven nodes are added in all.
                const std::vector<M::TNode*> nodes = FModel.Trees[t].Nodes();
                const uint32_t r = random();
                AddChild(t, r % 4 == 0 || nodes.empty() ? nullptr : nodes[r % nodes.size()], FNextId++);
            }
            // Real can find these nodes because AddChild entered them into the map; no check has
            // filled it yet.
            for (M::TNode* node : FModel.Trees[t].Nodes()) {
                const uint32_t r = random();
                if (r % 2 && !node->Children.empty()) {
                    FReal[t]->ToggleNode(Real(t, node));
                    FModel.ToggleNode(t, node);
                }
                if (r % 5 == 0) {
                    FReal[t]->SetSelected(Real(t, node), true);
                    FModel.SetSelected(t, node, true);
                }
            }
        }
    }
    ~TSequence()
    {
        // The handlers are silenced first: freeing the trees frees their nodes, and a handler that
        // still raised or acted would do so in the middle of a destructor.
        FCalls.Quiet();
        // Done while the trees still live, since the data on the clipboard may belong to one of
        // them.
        OleSetClipboard(nullptr);
        for (TSeqTree* tree : FReal) delete tree;
        Application->OnException = nullptr;
    }

    // "" when every step did what the model did, else where and how the trees differ from it.
    std::string Run(const std::vector<TStep>& steps, std::vector<std::string>* described = nullptr)
    {
        // Besides comparing, this check fills the maps from model nodes to real ones on which the
        // first step relies; the check after each step does so for the next.
        std::string failure = Check();
        if (!failure.empty()) return "in the start state: " + failure;
        for (size_t i = 0; i < steps.size(); ++i) {
            FAnswer.clear();
            FDescription.clear();
            FHanded.clear();
            FExpectedHanded.clear();
            // Starts each step with no raising, refusing or acting handler. A step that wants some
            // calls Begin again once it has chosen them, before it describes itself.
            Begin({});
            try {
                Apply(steps[i]);
            } catch (const std::exception& e) {
                // Both catches the exceptions an operation may raise. What arrives here came from
                // an operation run outside it or is of another kind, and so counts as a failure in
                // any case.
                failure = std::string("raised out of the test's step: ") + e.what();
            }
            // From here on the trees are only read. Without this a handler still armed could raise
            // or delete a node during the comparison.
            FCalls.Quiet();
            if (described) described->push_back(FDescription);
            // The first finding is kept: a wrong answer or exception, then the recorded faults,
            // then the state of the trees. A wrong answer thus is not hidden behind the
            // differences it leads to.
            if (failure.empty()) failure = FAnswer;
            if (failure.empty()) failure = Trapped();
            if (failure.empty()) failure = Check();
            if (!failure.empty()) return "step " + std::to_string(i + 1) + " (" + FDescription + "): " + failure;
        }
        return "";
    }

private:
    TForm& FForm;
    THandlerCalls FCalls;
    std::array<TSeqTree*, 3> FReal{};
    M::TModel FModel{{1, 2, 3}};
    // Each replacement tree takes a key no tree of this sequence had before, so the new tree does
    // not pass for the one it follows.
    int64_t FNextKey = 4;
    // Nodes of deep chains are numbered from a start of their own, apart from the ids that
    // ordinary added nodes and foreign nodes share.
    int64_t FNextId = 1, FNextDeepId = M::DeepIds;
    // Rebuilt for each tree by Check after every step, and added to by AddChild in between. During
    // a step it may still name nodes the step has deleted, so look nodes up before running the
    // operation.
    std::array<std::map<const M::TNode*, PVirtualNode>, 3> FMap;
    // FAnswer keeps the first failure found within a step, and each place that sets it tests that
    // it is empty or has just done so. FDescription is the step's text in the report.
    std::string FAnswer, FDescription;
    std::vector<std::string> FHanded, FExpectedHanded;   // what the application's exception handler was handed
    // Set by RealAct when a handler freed a tree, and read by Finish; Begin empties it.
    std::optional<int> FFreed;

    // --- Trees --------------------------------------------------------------------------------------------

    TSeqTree* Make(int t, int64_t key)
    {
        auto* tree = new TSeqTree(&FForm, t, key, FCalls);
        tree->SetParent(&FForm);
        // The trees stand side by side at 0, 140 and 280 without overlapping; the last ends at
        // 410, within the form's width of 430. A system drag finds its target by the cursor's
        // position, so the windows must not cover one another.
        tree->SetBounds(t * 140, 0, 130, 80);
        tree->ScrollBarOptions().SetScrollBars(ssNone);
        // The window must exist before the first step, as several steps send it messages directly.
        tree->HandleNeeded();
        // Two columns of 60 fit the width of 130, so the header of either can be clicked without
        // scrolling.
        for (int i = 0; i < 2; ++i) tree->Header().Columns().Add()->SetWidth(60);
        tree->Header().SetOptions(tree->Header().Options() + TVTHeaderOptions{hoVisible});
        // A column is focused from the start: the first selection would focus one, and scroll.
        tree->SetFocusedColumn(0);
        return tree;
    }
    // A tree that a handler freed, or the test, is replaced by a new one, in the model as well.
    void Renew(int t)
    {
        const int64_t key = FNextKey++;
        // The pointer is already null when a handler freed the tree. Otherwise the handlers are
        // silenced first, so that the nodes freed with the tree neither raise nor set off an act.
        if (FReal[t]) {
            FCalls.Quiet();
            delete FReal[t];
        }
        FReal[t] = Make(t, key);
        FModel.Renew(t, key);
        // The old entries point at nodes that went with the tree; the new tree has no nodes yet.
        FMap[t].clear();
    }
    // What a handler's act does to the real trees.
    void RealAct(const M::TAct& act)
    {
        // Node 0 means the whole tree. This runs inside a handler the tree itself may have called,
        // so the pointer is cleared at once and FFreed tells Finish to make a replacement.
        if (act.Node == 0) {
            delete FReal[act.Tree];
            FReal[act.Tree] = nullptr;
            // A node is looked up by its id at the moment of the act, as the operation may have
            // moved or freed it since it was chosen; if it is not found, nothing is deleted.
            FFreed = act.Tree;
        } else if (PVirtualNode node = FReal[act.Tree]->Find(act.Node)) {
            FReal[act.Tree]->DeleteNode(node);
        }
    }

    void SetAutoSort(int t, bool on)
    {
        TCustomVirtualTreeOptions& options = FReal[t]->TreeOptions();
        options.SetAutoOptions(on ? options.AutoOptions() + TVTAutoOptions{toAutoSort} : options.AutoOptions() - TVTAutoOptions{toAutoSort});
        FModel.Trees[t].AutoSort = on;
    }
    void SetReadOnly(int t, bool on)
    {
        TCustomVirtualTreeOptions& options = FReal[t]->TreeOptions();
        options.SetMiscOptions(on ? options.MiscOptions() + TVTMiscOptions{toReadOnly} : options.MiscOptions() - TVTMiscOptions{toReadOnly});
        FModel.Trees[t].ReadOnly = on;
    }

    // --- Picking ----------------------------------------------------------------------------------------------

    M::TNode* Pick(int t, uint32_t r, bool orNone = false)
    {
        const std::vector<M::TNode*> nodes = FModel.Trees[t].Nodes();
        // With orNone one choice more stands for no node, which most callers take as the root. For
        // four nodes, r % 5 = 4 gives it. An empty tree then has one choice and gives null too,
        // and without orNone it has none and must return before the modulo.
        const size_t choices = nodes.size() + (orNone ? 1 : 0);
        if (choices == 0) return nullptr;
        const size_t at = r % choices;
        return at < nodes.size() ? nodes[at] : nullptr;
    }
    // A node with children (at least that many) where there is one: the children of a leaf give
    // nothing to move, and the order of one child shows nothing.
    M::TNode* PickParent(int t, uint32_t r, size_t children = 1)
    {
        // Asks for less and less: with 2 it looks for nodes with two children, then with one, and
        // at last takes any node or null. A step of this kind thus does something wherever the
        // tree allows it.
        for (; children > 0; --children) {
            std::vector<M::TNode*> parents;
            for (M::TNode* node : FModel.Trees[t].Nodes())
                if (node->Children.size() >= children) parents.push_back(node);
            if (!parents.empty()) return parents[r % parents.size()];
        }
        return Pick(t, r);
    }
    PVirtualNode Real(int t, const M::TNode* node)
    {
        if (!node) return nullptr;
        // The root is not in the map, since Compare enters only the nodes below it, and so it is
        // answered here.
        if (FModel.Trees[t].IsRoot(node)) return FReal[t]->Root();
        const auto at = FMap[t].find(node);
        // A model node without a real one gives null, the same answer as for no node at all; the
        // operations on the tree then see no node rather than a stale one.
        return at == FMap[t].end() ? nullptr : at->second;
    }
    static std::string Id(const M::TNode* node) { return std::to_string(node->Id); }
    std::string Name(int t, const M::TNode* node) const
    {
        return std::string(Names[t]) + ":" + (!node || FModel.Trees[t].IsRoot(node) ? "root" : Id(node));
    }
    int TreeOf(const M::TNode* node)
    {
        for (int t = 0; t < 3; ++t)
            if (FModel.Trees[t].Owns(node)) return t;
        return -1;
    }

    void Expect(bool answer, bool expected, const std::string& what)
    {
        if (answer != expected && FAnswer.empty())
            FAnswer = what + " answered " + (answer ? "True" : "False") + ", the model says " + (expected ? "True" : "False");
    }

    // Runs an operation on the trees and on the model; both raise or neither does, the same.
    // Whether neither raised.
    template <class RealOp, class ModelOp>
    bool Both(RealOp real, ModelOp model)
    {
        // The tree goes first, and the model runs even if the tree raised: both must end in the
        // same state for the checks that follow, including what an interrupted operation had
        // already done.
        std::string realRaised, modelRaised;
        try {
            real();
        } catch (const THandlerError& e) {
            realRaised = e.what();
        } catch (const Exception& e) {
            // An error of the tree is told by its help context where it has one, so the comparison
            // does not hang on the wording of the message; the model must phrase its own errors
            // the same way.
            realRaised = e.HelpContext() ? "the tree's error " + std::to_string(e.HelpContext()) : "\"" + e.Message() + "\"";
        }
        try {
            model();
        } catch (const M::TRaised& e) {
            modelRaised = e.What();
        }
        if (realRaised != modelRaised && FAnswer.empty())
            FAnswer = (realRaised.empty() ? std::string("nothing raised") : realRaised) + " where the model says " +
                      (modelRaised.empty() ? std::string("nothing raises") : modelRaised);
        return realRaised.empty() && modelRaised.empty();
    }
    void Say(const std::string& text) { FDescription = text; }
    std::string Faults() const
    {
        // Reads the handlers given to Begin, so a description that includes this text must be made
        // after Begin. The calls are stored from 0 and shown from 1.
        const M::TStepHandlers& h = FCalls.Handlers;
        std::string text;
        if (h.Raises != THandler::None)
            text += std::string(" (") + M::HandlerName(h.Raises) + " raises at its call " + std::to_string(h.RaiseAt + 1) + ")";
        if (h.Act.On != THandler::None)
            text += std::string(" (") + M::HandlerName(h.Act.On) + " at its call " + std::to_string(h.Act.At + 1) +
                    (h.Act.Node ? " deletes " + std::string(Names[h.Act.Tree]) + ":" + std::to_string(h.Act.Node)
                                : " frees " + std::string(Names[h.Act.Tree])) + ")";
        return text;
    }
    void Begin(const M::TStepHandlers& handlers, int compareRaisesAt = -1)
    {
        // Both sides get the same handlers and so count the same calls. An exception, refusal or
        // act then falls at the same point of the operation only if tree and model call their
        // handlers in the same order. A compareRaisesAt of -1 lets no compare raise.
        FCalls.Begin(handlers, compareRaisesAt);
        FModel.BeginStep(handlers, compareRaisesAt);
        FFreed.reset();
    }
    // After a step: a tree that a handler freed is made anew.
    void Finish()
    {
        // Steps that arm an act must end here, because Check reads all three trees and one of them
        // may be gone. The replacement also renews the model's tree, so both sides go on empty.
        if (FFreed.has_value() != FModel.FreedTree.has_value() && FAnswer.empty())
            FAnswer = FFreed ? "a tree was freed where the model frees none" : "the model frees a tree that was not freed";
        if (FFreed) Renew(*FFreed);
    }

    // --- Operations on both -----------------------------------------------------------------------------------

    M::TNode* AddChild(int t, M::TNode* parent, int64_t id)
    {
        // The id travels as the node's user data pointer, and comes back as the id that Compare
        // reads. Null may be answered, as by a read-only tree, and then the model has to add
        // nothing either.
        PVirtualNode node = FReal[t]->AddChild(Real(t, parent), reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        M::TNode* added = FModel.AddChild(t, parent, id);
        if ((node != nullptr) != (added != nullptr) && FAnswer.empty())
            FAnswer = node ? "AddChild added a node to a read-only tree" : "AddChild added nothing";
        // Entered at once and not left to the next check: the start state and the deep chain use a
        // new node as a parent within the same step.
        if (node && added) FMap[t][added] = node;
        return added;
    }

    // Focusing a node scrolls it into view.
    void Focus(int t, M::TNode* node)
    {
        FReal[t]->SetFocusedNode(Real(t, node));
        FModel.SetFocusedNode(t, node);
    }

    // A growth is a birth of the parent: the children it makes are numbered from the count of
    // them. The tree numbers them as it meets them; the test numbers those it did not meet.
    void Birth(int t, M::TNode* node)
    {
        // Must run before the child count is raised, as the children born take their numbers from
        // the new count. The root carries no node data, so its births are counted by the tree
        // itself.
        TSeqTree& tree = *FReal[t];
        if (FModel.Trees[t].IsRoot(node))
            ++tree.RootBirths;
        else
            ++tree.Data(Real(t, node)).Births;
        ++node->Births;
    }
    void NumberChildren(int t, PVirtualNode parent)
    {
        // Reaches the children the tree has made but not yet asked about; unnumbered, they would
        // not match the ids the model gave its own.
        for (PVirtualNode child = parent->FirstChild; child; child = child->NextSibling) FReal[t]->Number(child);
    }

    // --- Steps --------------------------------------------------------------------------------------------------

    void Apply(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 3);
        // There is a live tree here at the start of every step, since Finish and the FreeTree step
        // replace those that were freed.
        TSeqTree& tree = *FReal[t];
        M::TTreeModel& model = FModel.Trees[t];
        switch (step.Kind) {
        case TKind::Add: {
            M::TNode* parent = Pick(t, r[1], true);
            Say("add a node to " + Name(t, parent));
            AddChild(t, parent, FNextId++);
            return;
        }
        case TKind::Grow: {
            M::TNode* node = Pick(t, r[1], true);
            if (!node) node = &model.Root;
            const uint32_t now = static_cast<uint32_t>(node->Children.size());
            // Grows by one to three, or shrinks by as many without going below zero. With two
            // children and r[3] % 3 = 1 the count becomes 2 + 1 + 1 = 4 or 2 - 2 = 0; a node with
            // none that is told to shrink stays at 0.
            const uint32_t count = r[2] % 2 ? now + 1 + r[3] % 3 : now - std::min(now, 1 + r[3] % 3);
            Begin(Raising(r[7], {THandler::FreeNode}));
            Say("set the child count of " + Name(t, node) + " to " + std::to_string(count) + Faults());
            if (count > now) Birth(t, node);
            PVirtualNode real = Real(t, node);
            Both([&] { tree.SetChildCount(real, count); }, [&] { FModel.SetChildCount(t, node, count); });
            NumberChildren(t, real);
            return;
        }
        case TKind::RootCount: {
            const uint32_t now = static_cast<uint32_t>(model.Root.Children.size());
            // One time in four the tree is emptied; otherwise the count changes by -2 to +2. The
            // sum is made signed before 2 is taken off: from one root node with r[2] % 5 = 0 it is
            // -1, raised to 0, where an unsigned count would wrap round to a huge one.
            const uint32_t count = r[1] % 4 == 0 ? 0 : static_cast<uint32_t>(std::max<int>(0, static_cast<int>(now + r[2] % 5) - 2));
            Begin(Raising(r[7], {THandler::FreeNode}));
            Say("set the root node count of " + std::string(Names[t]) + " to " + std::to_string(count) + Faults());
            if (count > now) Birth(t, &model.Root);
            Both([&] { tree.SetRootNodeCount(count); }, [&] { FModel.SetRootNodeCount(t, count); });
            NumberChildren(t, tree.Root());
            return;
        }
        case TKind::Delete: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return Say("nothing to delete in " + std::string(Names[t]));
            Begin(Raising(r[7], {THandler::FreeNode}));
            Say("delete " + Name(t, node) + Faults());
            PVirtualNode real = Real(t, node);
            Both([&] { tree.DeleteNode(real); }, [&] { FModel.DeleteNode(t, node); });
            return;
        }
        case TKind::DeleteChildren: {
            M::TNode* node = Pick(t, r[1], true);
            if (!node) node = &model.Root;
            const bool reset = r[2] % 3 == 0;
            Begin(Raising(r[7], {THandler::FreeNode}));
            Say("delete the children of " + Name(t, node) + (reset ? ", resetting its children flag" : "") + Faults());
            PVirtualNode real = Real(t, node);
            Both([&] { tree.DeleteChildren(real, reset); }, [&] { FModel.DeleteChildren(t, node, reset); });
            return;
        }
        case TKind::DeleteSelected:
            Begin(Raising(r[7], {THandler::FreeNode}));
            Say("delete the selected nodes of " + std::string(Names[t]) + Faults());
            Both([&] { tree.DeleteSelectedNodes(); }, [&] { FModel.DeleteSelectedNodes(t); });
            return;
        case TKind::Clear:
            Begin(Raising(r[7], {THandler::FreeNode}));
            Say("clear " + std::string(Names[t]) + Faults());
            Both([&] { tree.Clear(); }, [&] { FModel.Clear(t); });
            return;
        case TKind::Move:
        case TKind::MoveChildrenAcross:
            return Move(step);
        case TKind::Select: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return Say("nothing to select in " + std::string(Names[t]));
            Say(std::string(node->Selected ? "unselect " : "select ") + Name(t, node));
            const bool select = !node->Selected;
            tree.SetSelected(Real(t, node), select);
            FModel.SetSelected(t, node, select);
            return;
        }
        case TKind::ClearSelection:
            Say("clear the selection of " + std::string(Names[t]));
            tree.ClearSelection();
            FModel.ClearSelection(t);
            return;
        case TKind::Focus: {
            M::TNode* node = Pick(t, r[1], true);
            Say("focus " + Name(t, node));
            Focus(t, node);
            return;
        }
        case TKind::Toggle: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return Say("nothing to toggle in " + std::string(Names[t]));
            Say("toggle " + Name(t, node));
            tree.ToggleNode(Real(t, node));
            FModel.ToggleNode(t, node);
            return;
        }
        case TKind::FullExpand:
        case TKind::FullCollapse: {
            M::TNode* node = Pick(t, r[1], true);
            const bool expand = step.Kind == TKind::FullExpand;
            Say(std::string(expand ? "fully expand " : "fully collapse ") + Name(t, node));
            PVirtualNode real = Real(t, node);
            if (expand) {
                tree.FullExpand(real);
                FModel.FullExpand(t, node);
            } else {
                tree.FullCollapse(real);
                FModel.FullCollapse(t, node);
            }
            return;
        }
        case TKind::Visibility: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return Say("nothing to hide in " + std::string(Names[t]));
            Say(std::string(node->Visible ? "hide " : "show ") + Name(t, node));
            tree.SetNodeVisible(Real(t, node), !node->Visible);
            FModel.SetVisible(t, node, !node->Visible);
            return;
        }
        case TKind::Filter: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return Say("nothing to filter in " + std::string(Names[t]));
            Say(std::string(node->Filtered ? "unfilter " : "filter ") + Name(t, node));
            const bool filter = !node->Filtered;
            SetFiltered(tree, Real(t, node), filter);
            FModel.SetFiltered(t, node, filter);
            return;
        }
        case TKind::Check:
            return Check(step);
        case TKind::Sort:
        case TKind::SortTree:
            return Sort(step);
        case TKind::HeaderClick: {
            const TColumnIndex column = static_cast<TColumnIndex>(r[1] % 2);
            Say("click the header of " + std::string(Names[t]) + " on column " + std::to_string(column));
            // The header lies outside the client area, so the press is sent as a non-client
            // message in screen coordinates and the release as a client message in client
            // coordinates.
            const POINT at = tree.HeaderPoint(column), screen = tree.ClientToScreen(at);
            SendMessageA(tree.Handle(), WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(screen.x, screen.y));
            // A point above the client area has a negative y. The cast through 16 signed bits
            // keeps it when packed: -10 travels as 65526 and is read back as -10.
            SendMessageA(tree.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, static_cast<WORD>(static_cast<int16_t>(at.y))));
            // A press may leave the mouse captured by the tree; it is let go here so that later
            // steps do not find their mouse input going to it.
            ReleaseCapture();
            FModel.HeaderClick(t, column);
            return;
        }
        case TKind::AutoSort:
            Say(std::string(model.AutoSort ? "stop " : "let ") + Names[t] + " sort itself");
            SetAutoSort(t, !model.AutoSort);
            return;
        case TKind::Copy:
        case TKind::Cut: {
            const bool cut = step.Kind == TKind::Cut;
            const bool message = r[1] % 3 == 0;
            Say(std::string(cut ? "cut" : "copy") + " the selection of " + Names[t] + (message ? " by message" : ""));
            if (message)
                SendMessageA(tree.Handle(), cut ? WM_CUT : WM_COPY, 0, 0);
            else if (cut)
                tree.CutToClipboard();
            else
                tree.CopyToClipboard();
            // The model has one operation for both ways, so a cut or copy by message must leave
            // exactly what a direct call does.
            cut ? FModel.CutToClipboard(t) : FModel.CopyToClipboard(t);
            return;
        }
        case TKind::Paste:
            return Paste(step);
        case TKind::Drag:
            return Drag(step);
        case TKind::SaveLoad:
            return SaveLoad(step);
        case TKind::ClearClipboard:
            Say("empty the clipboard");
            OleSetClipboard(nullptr);
            FModel.EmptyClipboard();
            return;
        case TKind::ReadOnly:
            Say(std::string(model.ReadOnly ? "let " : "make ") + Names[t] + (model.ReadOnly ? " change again" : " read-only"));
            SetReadOnly(t, !model.ReadOnly);
            return;
        case TKind::FreeTree:
            // The text is made first, as the model forgets the owner of the clipboard's data when
            // it frees the tree. The model frees its tree before Renew puts empty ones in place on
            // both sides, so it can settle what becomes of that data.
            Say("free " + std::string(Names[t]) + (FModel.Owner == t ? ", whose data is on the clipboard" : "") + " and make a new one");
            FModel.FreeTree(t);
            Renew(t);
            return;
        case TKind::Deep: {
            M::TNode* node = Pick(t, r[1], true);
            // The chain is between 8 levels shorter and 7 levels longer than M::MaxStreamDepth, so
            // saving, copying and moving it meet both sides of the limit.
            const int levels = M::MaxStreamDepth - 8 + static_cast<int>(r[2] % 16);
            Say("hang a chain of " + std::to_string(levels) + " nodes below " + Name(t, node));
            // Null as the first parent means the root; null later means that nothing was added, as
            // in a read-only tree, and ends the chain instead of starting another at the root.
            for (int i = 0; i < levels && (node || i == 0); ++i) node = AddChild(t, node, FNextDeepId++);
            return;
        }
        }
    }

    void Move(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 3);
        // Children of a node that has several, moved into another tree two times of three, as first
        // children half the time: their order shows.
        const bool across = step.Kind == TKind::MoveChildrenAcross;
        const bool childrenOnly = across || r[5] % 6 == 0;
        M::TNode* source = childrenOnly ? PickParent(t, r[1], across ? 2 : 1) : Pick(t, r[1]);
        if (!source) return Say("nothing to move in " + std::string(Names[t]));
        const bool intoOther = across ? r[2] % 3 != 0 : r[2] % 3 == 0;
        // The other tree is the next or the one after, round the three: from tree 2, r[2] = 3
        // gives (2 + 1 + 1) % 3 = 1 and r[2] = 6 gives (2 + 1 + 0) % 3 = 0.
        const int u = intoOther ? static_cast<int>((t + 1 + r[2] / 3 % 2) % 3) : t;
        M::TNode* target = Pick(u, r[3], true);
        // In an across step the odd numbers are used up by the first test. The even ones are
        // halved, because undivided they would reach only two of the four modes.
        const TVTNodeAttachMode mode = across && r[4] % 2 ? amAddChildFirst : Mode(r[4] / (across ? 2 : 1));
        M::TStepHandlers handlers = Raising(r[7], {THandler::NodeMoving, THandler::NodeMoved, THandler::SaveNode,
                                                   THandler::LoadNode, THandler::FreeNode});
        handlers.RefuseMoves[static_cast<size_t>(t)] = Refusal(r[5] >> 3);
        // A step has a raising handler or an acting one but not both, so a failing case has one
        // disturbance to explain. The numbers are divided again for the report and the call, apart
        // from the divisions ChooseAct makes.
        if (handlers.Raises == THandler::None) {
            static const THandler reports[] = {THandler::NodeMoving, THandler::NodeMoved, THandler::LoadNode};
            handlers.Act = ChooseAct(r[6], reports[r[6] / 7 % 3], static_cast<int>(r[6] / 21 % 2), t, u, nullptr, true);
        }
        Begin(handlers);
        Say("move " + std::string(childrenOnly ? "the children of " : "") + Name(t, source) + " " +
            ModeNames[static_cast<int>(mode)] + " " + Name(u, target) +
            RefusalNames[static_cast<int>(handlers.RefuseMoves[static_cast<size_t>(t)])] + Faults());
        // Nil means this tree's root; another tree's root is named.
        PVirtualNode realSource = Real(t, source), realTarget = target ? Real(u, target) : u == t ? nullptr : FReal[u]->Root();
        // The model is told of the target by the same rule as the tree, so that null never has to
        // say which tree is meant.
        M::TNode* modelTarget = target ? target : u == t ? nullptr : &FModel.Trees[u].Root;
        bool answer = false, moved = false;
        Both([&] { answer = FReal[t]->MoveTo(realSource, realTarget, mode, childrenOnly); },
             [&] { moved = FModel.MoveTo(t, source, modelTarget, mode, childrenOnly); });
        // Both answers stay false when the operation raised on both sides, so this passes; where
        // only one side raised, Both has recorded it and Expect leaves that text alone.
        Expect(answer, moved, "the move");
        Finish();
    }

    void Check(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 3);
        M::TNode* node = Pick(t, r[1]);
        if (!node) return Say("nothing to check in " + std::string(Names[t]));
        PVirtualNode real = Real(t, node);
        // A node gets a type first, and a later step that picks it sets its state. A node that has
        // a state but no type goes on to the state branch.
        if (node->CheckType == ctNone && node->CheckState == csUncheckedNormal) {
            static const TCheckType types[] = {ctCheckBox, ctTriStateCheckBox, ctRadioButton};
            const TCheckType type = types[r[2] % 3];
            Say("give " + Name(t, node) + " a check box of type " + std::to_string(static_cast<int>(type)));
            FReal[t]->SetCheckType(real, type);
            FModel.SetCheckType(t, node, type);
            return;
        }
        // A click: a box turns checked, a checked box unchecked; a radio button turns checked.
        static const TCheckState states[] = {csUncheckedNormal, csCheckedNormal, csMixedNormal};
        const TCheckState clicked = node->CheckType == ctRadioButton || node->CheckState != csCheckedNormal ? csCheckedNormal
                                                                                                          : csUncheckedNormal;
        // Half the steps behave like a click; the others set one of three states whatever the type
        // is, so mixed also reaches boxes and radio buttons that a click would not make so.
        const TCheckState state = r[2] % 2 ? clicked : states[r[3] % 3];
        Say("set the check state of " + Name(t, node) + " to " + std::to_string(static_cast<int>(state)));
        FReal[t]->SetCheckState(real, state);
        FModel.SetCheckState(t, node, state);
    }

    void Sort(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 3);
        const bool whole = step.Kind == TKind::SortTree;
        M::TNode* node = whole ? nullptr : Pick(t, r[1], true);
        const bool descending = r[2] % 2;
        // Gives -1, 0 or 1: no column, or one of the two columns the trees have.
        const TColumnIndex column = static_cast<TColumnIndex>(r[5] % 3) - 1;
        const bool doInit = r[6] % 4 != 0;
        // One step in three raises at one of the first six compares. A sort that needs fewer
        // raises nothing, so the model must make as many compares as the tree to agree on whether
        // it raises, and in the same order to agree on the nodes it leaves.
        const int raisesAt = r[3] % 3 == 0 ? static_cast<int>(r[4] % 6) : -1;
        Begin({}, raisesAt);
        Say(std::string(whole ? "sort the whole tree " + std::string(Names[t]) : "sort the children of " + Name(t, node)) +
            " by column " + std::to_string(column) + (descending ? " down" : " up") + (doInit ? "" : " without initialising") +
            (raisesAt >= 0 ? " (the compare handler raises at its compare " + std::to_string(raisesAt + 1) + ")" : ""));
        const TSortDirection direction = descending ? sdDescending : sdAscending;
        PVirtualNode real = Real(t, node);
        if (whole)
            Both([&] { FReal[t]->SortTree(column, direction, doInit); }, [&] { FModel.SortTree(t, column, descending, doInit); });
        else
            Both([&] { FReal[t]->Sort(real, column, direction, doInit); }, [&] { FModel.Sort(t, node, column, descending, doInit); });
    }

    // The act of a handler during a move, a paste or a drop: it deletes a node of either tree, the
    // target, a listed node or one above them too, or frees a tree: any of them in a move or a
    // paste, the one that takes no part in a drop. A drop's handler spares the drop target and the
    // nodes above it, since it names the target to the tree itself.
    M::TAct ChooseAct(uint32_t r, THandler on, int at, int s, int t, M::TNode* spared, bool anyTree = false)
    {
        M::TAct act;
        // Four times in five there is no act. The same number is then divided on: r = 45 gives 45
        // / 5 % 3 = 0 and, with anyTree, frees tree 45 / 15 % 3 = 0; r = 40 gives 40 / 5 % 3 = 2
        // and deletes the second candidate of tree t.
        if (r % 5 != 0) return act;
        act.On = on;
        act.At = at;
        if (r / 5 % 3 == 0 && anyTree) {
            act.Tree = static_cast<int>(r / 15 % 3);
            return act;
        }
        if (r / 5 % 3 == 0) {
            // Looks for a tree that is neither source nor target. If the two differ there is
            // exactly one; if they are the same tree there are two, and the last is taken.
            for (int u = 0; u < 3; ++u)
                if (u != s && u != t) act.Tree = u;
            if (act.Tree < 0) act.On = THandler::None;
            return act;
        }
        act.Tree = r / 15 % 2 ? s : t;
        std::vector<M::TNode*> candidates;
        // A node above the spared one is left out as well, because deleting it would delete the
        // spared one with it. In a source tree other than t every node may be chosen.
        for (M::TNode* node : FModel.Trees[act.Tree].Nodes())
            if (act.Tree != t || !spared || (node != spared && !M::IsAbove(node, spared))) candidates.push_back(node);
        // The act has to be called off and not just left without a node, since a node of 0 means
        // freeing the tree.
        if (candidates.empty()) {
            act.On = THandler::None;
            return act;
        }
        act.Node = candidates[r / 30 % candidates.size()]->Id;
        return act;
    }

    void Paste(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 3);
        TSeqTree& tree = *FReal[t];
        M::TNode* focus = Pick(t, r[1], true);
        const TVTNodeAttachMode mode = Mode(r[2]);
        const bool message = r[3] % 4 == 0;
        // The model's owner is the tree whose data lies on the clipboard, and is negative if none
        // is. Only a cut still pending in that tree turns the paste into a move.
        const int s = FModel.Owner;
        const bool cut = s >= 0 && FModel.Trees[s].Pending == M::TPending::Cut;
        M::TStepHandlers handlers;
        // A paste by message gets no raising handler, nor an acting one below; refusals still
        // apply to it. For a direct paste the choices follow the path: a cut goes through the move
        // reports, a copy through the copy reports.
        if (!message)
            handlers = cut ? Raising(r[7], {THandler::NodeMoving, THandler::NodeMoved, THandler::SaveNode, THandler::LoadNode, THandler::FreeNode})
                           : Raising(r[7], {THandler::LoadNode, THandler::NodeCopying, THandler::NodeCopied, THandler::FreeNode});
        handlers.RefuseCopies[static_cast<size_t>(t)] = Refusal(r[4]);
        if (s >= 0) handlers.RefuseMoves[static_cast<size_t>(s)] = Refusal(r[5]);
        // The paste goes to the focused node, so the focus is set on both sides first. It comes
        // before Begin, so that scrolling to the node and anything that causes uses up none of the
        // calls counted for the paste.
        Focus(t, focus);
        if (!message && handlers.Raises == THandler::None && s >= 0) {
            static const THandler cutReports[] = {THandler::NodeMoving, THandler::NodeMoved, THandler::LoadNode};
            static const THandler copyReports[] = {THandler::LoadNode, THandler::NodeCopying, THandler::NodeCopied};
            const size_t report = r[6] / 14 % 3;
            const THandler on = cut ? cutReports[report] : copyReports[report];
            handlers.Act = ChooseAct(r[6], on, static_cast<int>(r[6] / 7 % 2), s, t, nullptr, true);
        }
        Begin(handlers);
        Say("paste into " + Name(t, focus) + " " + ModeNames[static_cast<int>(mode)] + (message ? " by message" : "") +
            CopyRefusalNames[static_cast<int>(handlers.RefuseCopies[static_cast<size_t>(t)])] +
            (cut ? RefusalNames[static_cast<int>(handlers.RefuseMoves[static_cast<size_t>(s)])] : "") + Faults());
        tree.SetDefaultPasteMode(mode);
        // WM_PASTE brings no answer back, so the answer of either way is read from here, where the
        // tree's PasteFromClipboard leaves it. It is emptied first so that an old answer cannot
        // pass for a new one.
        FCalls.PasteAnswer.reset();
        bool expected = false;
        // A paste that raised answered nothing; every other answers what the model does.
        const bool answered = Both([&] { message ? (void)SendMessageA(tree.Handle(), WM_PASTE, 0, 0) : (void)tree.PasteFromClipboard(); },
                                   [&] { expected = FModel.PasteFromClipboard(t, mode); });
        // Left out after an exception, for then there is no answer to compare. An empty answer
        // without one means that the message did not lead to a paste at all.
        if (FAnswer.empty() && answered) {
            if (!FCalls.PasteAnswer)
                FAnswer = "PasteFromClipboard did not run";
            else
                Expect(*FCalls.PasteAnswer, expected, "the paste");
        }
        Finish();
    }

    void Drag(const TStep& step)
    {
        const auto& r = step.R;
        // One drag in three stays within the source tree; the others go to one of the other two,
        // found as in Move.
        const int s = static_cast<int>(r[0] % 3), t = r[1] % 3 == 0 ? s : static_cast<int>((s + 1 + r[1] / 3 % 2) % 3);
        TSeqTree& source = *FReal[s];
        TSeqTree& target = *FReal[t];
        M::TNode* focus = Pick(s, r[2], true);
        const bool accept = r[3] % 7 != 0;
        // The order matters: the kinds from ForeignInHandler on carry another program's data and
        // are tested with a comparison, and the texts below are indexed by this value.
        enum TDrop { Optimized, Copied, CopiedAndMoved, NoSource, ForeignInHandler, ForeignDrag };
        const auto kind = static_cast<TDrop>(r[3] / 7 % 6);
        M::TNode* dropTarget = Pick(t, r[4], true);
        const TVTNodeAttachMode mode = Mode(r[4] >> 8);
        // One drag in four goes through the system's own loop; the others are carried out by the
        // test tree itself.
        source.SystemLoop = r[5] % 4 == 0;
        M::TStepHandlers handlers = Raising(r[7], {THandler::Drop, THandler::NodeMoving, THandler::NodeMoved, THandler::SaveNode,
                                                   THandler::LoadNode, THandler::NodeCopying, THandler::NodeCopied, THandler::FreeNode});
        handlers.RefuseMoves[static_cast<size_t>(s)] = Refusal(r[5] >> 2);
        handlers.RefuseCopies[static_cast<size_t>(t)] = Refusal(r[5] >> 4);
        // The effect answered is independent of what was done with the data: CopiedAndMoved copies
        // the nodes and still answers a move, which leaves it to the source to take its own away.
        // Shifts bind tighter than the bitwise and, so the last term tests bit 6 of r[5].
        const bool moveEffect = kind == Optimized || kind == CopiedAndMoved || (kind == NoSource && r[5] >> 6 & 1);
        M::TData data;
        data.Kind = M::TData::Drag;
        data.Tree = s;
        if (kind == ForeignInHandler || kind == ForeignDrag) {
            data.Kind = M::TData::Foreign;
            data.HasTreeData = r[6] % 4 != 0;
            if (data.HasTreeData) data.Nodes = ForeignNodes(r[6] >> 2, FNextId);
        }
        TComPtr<IDataObject> foreign;
        // The nodes are written out before the drop, while data still holds them; the model's drop
        // is given the same data, so both sides insert nodes with the same ids.
        if (data.Kind == M::TData::Foreign) foreign = ForeignObject(data);
        Focus(s, focus);
        if (handlers.Raises == THandler::None) {
            static const THandler reports[] = {THandler::Drop, THandler::Drop, THandler::NodeMoved, THandler::LoadNode,
                                               THandler::NodeCopying, THandler::NodeCopied};
            // Drop stands twice in the list and so comes up a third of the time. After the shift
            // at most 28 bits are left, so the cast to int cannot turn negative.
            handlers.Act = ChooseAct(r[6] >> 4, reports[(r[6] >> 4) / 22 % 6], static_cast<int>(r[6] >> 4) / 11 % 2, s, t, dropTarget);
        }
        Begin(handlers);
        static const char* const kinds[] = {"moving them itself", "copying the data", "copying the data as a move",
                                            "copying the data with no source", "copying another program's data",
                                            "copying another program's data it dragged"};
        Say("drag the selection of " + std::string(Names[s]) + " with the focus on " + Name(s, focus) + " onto " + Names[t] +
            (source.SystemLoop ? " through the system" : "") +
            (accept ? std::string(", dropped ") + ModeNames[static_cast<int>(mode)] + " " + Name(t, dropTarget) + ", " + kinds[kind] +
                          (kind >= ForeignInHandler && !data.HasTreeData ? " (without nodes)" : "") + (moveEffect ? ", answering a move" : "") +
                          RefusalNames[static_cast<int>(handlers.RefuseMoves[static_cast<size_t>(s)])] +
                          CopyRefusalNames[static_cast<int>(handlers.RefuseCopies[static_cast<size_t>(t)])]
                    : ", the drop is rejected") +
            Faults());

        source.DropOn = &target;
        source.DragData = kind == ForeignDrag ? foreign.get() : nullptr;
        target.AcceptDrops = accept;
        target.Drops = 0;
        // Stays empty unless ProcessOLEData returned, so a rejected drop and an exception inside
        // it look alike here and must look alike in the model.
        std::optional<bool> answer;
        PVirtualNode realTarget = Real(t, dropTarget);
        target.Drop = [&](TBaseVirtualTree* from, IDataObject* dropped, int32_t& effect) {
            // The handler is counted once before the data is taken and once after. An exception at
            // the first call thus leaves the target untouched, while at the second the nodes are
            // already there and the drop still fails.
            FCalls.Call(THandler::Drop);
            IDataObject* given = kind == ForeignInHandler ? foreign.get() : dropped;
            // The target is told of a source only when the drag's own data is dropped as such;
            // with null it has to treat the data as coming from elsewhere.
            TBaseVirtualTree* sourceGiven = kind == NoSource || kind >= ForeignInHandler ? nullptr : from;
            answer = target.ProcessOLEData(sourceGiven, given, realTarget, mode, kind == Optimized);
            FCalls.Call(THandler::Drop);
            effect = moveEffect ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
        };
        if (source.SystemLoop) {
            // The system's loop takes the window under the real cursor as the target, so the
            // cursor must be over it before the drag begins.
            const POINT at = target.DropPoint();
            SetCursorPos(at.x, at.y);
        }
        std::optional<bool> expected;
        Both([&] { source.BeginDrag(true); },
             [&] {
                 // The model repeats the drag in the order of the real one: start, drop with its
                 // two handler calls, end. Its exception is caught inside and not left to Both,
                 // because the real one does not come out of BeginDrag either.
                 FModel.StartDrag(s);
                 bool dropped = false;
                 if (accept) {
                     try {
                         FModel.Call(THandler::Drop);
                         expected = FModel.ProcessOLEData(t, kind == Optimized ? s : -1, data, dropTarget, mode, kind == Optimized);
                         FModel.Call(THandler::Drop);
                         dropped = true;
                     } catch (const M::TRaised& e) {
                         // The drop stops a handler's exception, records it, hands it to the
                         // application and fails.
                         FModel.Trapped.push_back(e.What());
                         FExpectedHanded.push_back(e.What());
                         FModel.EndDrag(s, false);
                         return;
                     }
                 }
                 // The source is told of a move only if the drop went through and answered one; a
                 // rejected drop ends the drag with nothing taken from the source.
                 FModel.EndDrag(s, dropped && moveEffect);
             });
        SetCursorPos(1200, 1000);
        // The drop handler refers to variables of this call, so it must not outlive it, and the
        // test settings must not reach the next drag. The pointers are tested because RealAct
        // clears that of a freed tree.
        if (FReal[s]) {
            FReal[s]->Drop = nullptr;
            FReal[s]->DropOn = nullptr;
            FReal[s]->SystemLoop = false;
            FReal[s]->DragData = nullptr;
        }
        if (FReal[t]) {
            FReal[t]->Drop = nullptr;
            FReal[t]->AcceptDrops = true;
        }
        if (FAnswer.empty() && FReal[t] && target.Drops != (accept ? 1 : 0))
            FAnswer = "the target saw " + std::to_string(target.Drops) + " drops";
        // An answer on both sides is compared; an answer on one side only means that tree and
        // model stopped at different points of the drop.
        if (answer && expected)
            Expect(*answer, *expected, "the drop's ProcessOLEData");
        else if (answer.has_value() != expected.has_value() && FAnswer.empty())
            FAnswer = answer ? "the drop's ProcessOLEData answered where the model's did not" : "the drop's ProcessOLEData did not answer";
        Finish();
    }

    void SaveLoad(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 3);
        const bool back = r[1] % 2 == 0;
        TSeqTree& tree = *FReal[t];
        // When the stream goes into a new tree only the save can raise, as the load there has
        // quiet handlers of its own; loading back also frees the old nodes and reads the new ones.
        Begin(Raising(r[7], back ? std::initializer_list<THandler>{THandler::SaveNode, THandler::LoadNode, THandler::FreeNode}
                                 : std::initializer_list<THandler>{THandler::SaveNode}));
        Say("save " + std::string(Names[t]) + (back ? " and load it back into itself" : " and load it into a new tree") + Faults());
        TMemoryStream stream;
        std::vector<std::unique_ptr<M::TNode>> saved;
        bool raised = false;
        Both([&] { tree.SaveToStream(stream); },
             [&] {
                 try {
                     saved = FModel.Save(t);
                 } catch (const M::TRaised&) {
                     raised = true;
                     throw;
                 }
             });
        // After an interrupted save the stream holds only part of the tree, so there is nothing to
        // load.
        if (raised || !FAnswer.empty()) return;
        // Saving leaves the position at the end of the stream, where a load would find nothing.
        stream.SetPosition(0);
        if (back) {
            Both([&] { tree.LoadFromStream(stream); }, [&] { FModel.Load(t, saved); });
            return;
        }
        // Handler calls of its own, so that the extra tree neither sets off the step's handlers
        // nor adds to the calls they count.
        THandlerCalls quiet;
        TSeqTree loaded(nullptr, 0, 0, quiet);
        try {
            // Not run through Both: no exception is acceptable here, since the save succeeded.
            loaded.LoadFromStream(stream);
        } catch (const Exception& e) {
            FAnswer = "what was saved does not load: \"" + e.Message() + "\"";
            return;
        }
        // A plain model with default settings stands for a new tree. The saved nodes are hung
        // below its root with their parent set, so the same comparison serves, and it also
        // requires that loading left focus, sorting and pending states as in a new tree.
        M::TTreeModel copy;
        for (auto& top : saved) {
            top->Parent = &copy.Root;
            copy.Root.Children.push_back(std::move(top));
        }
        // A map of its own, as these nodes belong to none of the three trees and are gone at the
        // end of the step.
        std::map<const M::TNode*, PVirtualNode> map;
        const std::string difference = Compare(loaded, copy, map);
        if (!difference.empty()) FAnswer = "the loaded tree differs: " + difference;
    }

    // --- Checks ---------------------------------------------------------------------------------------------

    // The faults the trap recorded in the step: exactly the exceptions the model expects a
    // callback boundary to stop.
    std::string Trapped()
    {
        const std::vector<std::string> faults = TakeFaults();
        const std::vector<std::string>& expected = FModel.Trapped;
        // Runs to the longer of the two lists, so that a missing fault and a surplus one are both
        // found. They must match in order; the recorded text need only contain the expected one.
        for (size_t i = 0; i < std::max(faults.size(), expected.size()); ++i) {
            if (i >= faults.size()) return "the trap did not record: " + expected[i];
            if (i >= expected.size() || faults[i].find(expected[i]) == std::string::npos) return "the trap recorded: " + faults[i];
        }
        // The exception of a drop is handed to the application as well.
        if (FHanded != FExpectedHanded)
            return FHanded.empty() ? "the application was not handed: " + FExpectedHanded[0]
                                   : "the application was handed \"" + FHanded[0] + "\"";
        return "";
    }

    std::string Check()
    {
        for (int t = 0; t < 3; ++t) {
            // Cleared first, so that nodes deleted in the step leave no entry behind. The
            // comparison fills it again as it goes.
            FMap[t].clear();
            const std::string difference = Compare(*FReal[t], FModel.Trees[t], FMap[t]);
            if (!difference.empty()) return std::string(Names[t]) + ": " + difference;
        }
        return "";
    }

    // How the tree differs from the model: nodes, links, counts, flags, check states, rows, focus,
    // anchor, the pending cut or copy, the sort settings, an open update bracket, and the tree's
    // own invariants. Fills the map from model nodes to the tree's.
    static std::string Compare(TSeqTree& tree, M::TTreeModel& model, std::map<const M::TNode*, PVirtualNode>& map)
    {
        if (tree.UpdateCount() != 0 || tree.States().Contains(tsUpdating))
            return "an update bracket is open (" + std::to_string(tree.UpdateCount()) + ")";
        // Left set, it would turn off the checks of the hidden-children flags and the selection.
        if (tree.States().Contains(tsUpdateHiddenChildrenNeeded)) return "the hidden-children flags wait for an update's end";
        // The tree's own rules are tested before its links are followed below.
        const testing::AssertionResult consistent = TreeIsConsistent(tree);
        if (!consistent) return consistent.message();
        // Pairs of nodes still to compare, kept in a list instead of recursion, so that the deep
        // chains cost no call stack.
        std::vector<std::pair<PVirtualNode, const M::TNode*>> pending{{tree.Root(), &model.Root}};
        while (!pending.empty()) {
            auto [node, expected] = pending.back();
            pending.pop_back();
            const bool root = node == tree.Root();
            const std::string name = root ? "the root" : "node " + Id(expected);
            if (!root) {
                // Entered as soon as the pair is met; the tests of focus and anchor at the end
                // need the entry for every model node.
                map[expected] = node;
                if (tree.Id(node) != expected->Id)
                    return "node " + std::to_string(tree.Id(node)) + " where the model has " + Id(expected);
                const TVirtualNodeStateSet s = node->States.Get();
                // Each row holds the real and the expected value and the word for the message.
                // Hidden is the reverse of visible on both sides, so that the message reads
                // rightly.
                const struct {
                    bool real, model;
                    const char* flag;
                } flags[] = {{s.Contains(vsInitialized), expected->Initialized, "initialised"},
                             {s.Contains(vsExpanded), expected->Expanded, "expanded"},
                             {!s.Contains(vsVisible), !expected->Visible, "hidden"},
                             {s.Contains(vsSelected), expected->Selected, "selected"},
                             {s.Contains(vsCutOrCopy), expected->Marked, "marked for cut or copy"},
                             {s.Contains(vsHasChildren), expected->HasChildren, "announcing children"},
                             {s.Contains(vsDisabled), expected->Disabled, "disabled"},
                             {s.Contains(vsFiltered), expected->Filtered, "filtered"}};
                for (const auto& f : flags)
                    if (f.real != f.model)
                        return name + (f.real ? " is " : " is not ") + f.flag + " (states " + IntToHex(s.Bits(), 4) + ")";
                if (node->CheckType != expected->CheckType || node->CheckState != expected->CheckState)
                    return name + " has check type " + std::to_string(static_cast<int>(node->CheckType)) + " and state " +
                           std::to_string(static_cast<int>(node->CheckState)) + "; the model " +
                           std::to_string(static_cast<int>(expected->CheckType)) + " and " +
                           std::to_string(static_cast<int>(expected->CheckState));
            }
            if (node->ChildCount != expected->Children.size() || node->TotalCount != M::Size(expected))
                return name + " counts " + std::to_string(node->ChildCount) + " children and " + std::to_string(node->TotalCount) +
                       " in all; the model " + std::to_string(expected->Children.size()) + " and " + std::to_string(M::Size(expected));
            // The chain both ways, with parents and indexes.
            PVirtualNode child = node->FirstChild;
            PVirtualNode previous = nullptr;
            for (size_t i = 0; i < expected->Children.size(); ++i) {
                // Children are paired by position, so a different order shows up as a wrong id
                // when the pair is taken from the list.
                if (!child) return name + " ends its children after " + std::to_string(i);
                if (child->Parent != node || child->PrevSibling != previous || child->Index != i)
                    return name + ": links of child " + std::to_string(i);
                pending.emplace_back(child, expected->Children[i].get());
                previous = child;
                child = child->NextSibling;
            }
            // A child left over means the tree has more than the model. For a node without
            // children previous is still null, so its last child has to be null too.
            if (child || node->LastChild != previous) return name + " has more children than the model or a wrong last child";
        }
        if (tree.VisibleCount() != model.Rows())
            return "shows " + std::to_string(tree.VisibleCount()) + " rows, the model " + std::to_string(model.Rows());
        if (static_cast<size_t>(tree.SelectedCount()) != model.SelectedCount()) return "selected count";
        auto name = [&](PVirtualNode node) { return node ? "node " + std::to_string(tree.Id(node)) : std::string("none"); };
        // Every model node is in the map by now: the walk above returns at the first difference,
        // so getting here means that it reached them all.
        auto real = [&](const M::TNode* node) { return node ? map.at(node) : nullptr; };
        if (tree.FocusedNode() != real(model.Focused))
            return "the focus is on " + name(tree.FocusedNode()) + ", the model's on " + (model.Focused ? Id(model.Focused) : "none");
        if (tree.RangeAnchor() != real(model.Anchor))
            return "the range anchor is " + name(tree.RangeAnchor()) + ", the model's " + (model.Anchor ? Id(model.Anchor) : "none");
        const bool cut = tree.States().Contains(tsCutPending), copy = tree.States().Contains(tsCopyPending);
        // Both flags are compared, so that a tree which has both set, or the wrong one, is caught
        // as well as one with none.
        if (cut != (model.Pending == M::TPending::Cut) || copy != (model.Pending == M::TPending::Copy))
            return "the pending cut or copy differs";
        if (tree.Header().SortColumn() != model.SortColumn || (tree.Header().SortDirection() == sdDescending) != model.Descending)
            return "sorts by column " + std::to_string(tree.Header().SortColumn()) + ", the model by " + std::to_string(model.SortColumn);
        return "";
    }
};

// The steps of one sequence; chains deeper than a stream holds come in some sequences only.
std::vector<TStep> Steps(uint32_t seed, size_t count)
{
    // The seed is changed here so that the steps do not repeat the random numbers from which the
    // start state is made with the plain seed.
    std::mt19937 random(seed ^ 0x5EC0E5u);
    struct {
        TKind kind;
        uint32_t weight;
    } const table[] = {
        {TKind::Add, 10},        {TKind::Grow, 4},          {TKind::RootCount, 1},   {TKind::Delete, 4},
        {TKind::DeleteChildren, 2}, {TKind::DeleteSelected, 1}, {TKind::Clear, 1},    {TKind::Move, 12},
        {TKind::Select, 8},      {TKind::ClearSelection, 1}, {TKind::Focus, 3},       {TKind::Toggle, 6},
        {TKind::FullExpand, 2},  {TKind::FullCollapse, 2},  {TKind::Visibility, 2},  {TKind::Filter, 2},
        {TKind::Check, 4},       {TKind::Sort, 3},          {TKind::SortTree, 2},    {TKind::HeaderClick, 2},
        {TKind::AutoSort, 1},    {TKind::Copy, 4},          {TKind::Cut, 5},         {TKind::Paste, 10},
        {TKind::Drag, 10},       {TKind::SaveLoad, 3},      {TKind::ClearClipboard, 1}, {TKind::ReadOnly, 2},
        {TKind::FreeTree, 1},    {TKind::MoveChildrenAcross, 3},
    };
    // The weights add up to 112, so a step has a chance of 10 in 112 of being an Add and of 1 in
    // 112 of freeing a tree. Taking the sum from the table keeps it right when an entry is
    // changed.
    uint32_t total = 0;
    for (const auto& entry : table) total += entry.weight;
    std::vector<TStep> steps;
    const bool deep = seed % 6 == 0;
    for (size_t i = 0; i < count; ++i) {
        TStep step{TKind::Add, {}};
        // All eight numbers are drawn for every step, whether its kind uses them or not.
        for (uint32_t& r : step.R) r = random();
        // One seed in six gets a deep chain, a quarter of the way in: with 200 steps it is the
        // 51st, which leaves 149 to move, copy and save it.
        if (deep && i == count / 4) {
            step.Kind = TKind::Deep;
        } else {
            uint32_t pick = random() % total;
            for (const auto& entry : table) {
                // Walks the table taking off each weight passed: a pick of 12 is not below Add's
                // 10, becomes 2, and is below Grow's 4. The pick is below the total, so some entry
                // is reached.
                if (pick < entry.weight) {
                    step.Kind = entry.kind;
                    break;
                }
                pick -= entry.weight;
            }
        }
        steps.push_back(step);
    }
    return steps;
}

class TreeSequences : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // Small windows: the trees do not paint, but a window's size still costs its messages.
        Form->SetBounds(0, 0, 430, 120);
    }
};

TEST_F(TreeSequences, EveryStepLeavesTheTreesAsThePlainModelHasThem)
{
    // Few cases of many steps: each case makes its three tree windows anew, which costs what a
    // hundred and fifty steps cost (under the 32-bit emulation as well).
    TFuzzCases(0x7EE5EED, 6).Run([&](uint32_t seed) {
        const std::vector<TStep> steps = Steps(seed, 200);
        // The sequence is a temporary, gone at the end of the statement along with its trees. That
        // matters, as the clipboard and the application's exception handler are shared and two
        // sequences alive at once would disturb each other.
        const std::string failure = TSequence(*Form, seed).Run(steps);
        if (failure.empty()) return;
        // Told at once, since shortening replays the case many times on new trees.
        ADD_FAILURE() << "seed " << seed << ": " << failure;
        // The shortest sequence that still fails, each replay from the same start on new trees, at
        // most 40 replays: a replay of a long case takes seconds on a loaded machine, and the
        // shortening must end well within the test's time-out.
        const std::vector<TStep> shortest = ShrinkSequence(
            steps, [&](const std::vector<TStep>& candidate) { return !TSequence(*Form, seed).Run(candidate).empty(); },
            40);
        std::vector<std::string> described;
        // Replayed once more, since the shrinker gives back steps without their texts; the
        // descriptions depend on the state each step meets. They end with the failing step, where
        // the run stops.
        const std::string again = TSequence(*Form, seed).Run(shortest, &described);
        std::ostringstream report;
        report << "seed " << seed << ": " << failure << "\nshortened: "
               << (again.empty() ? "(the shortest sequence did not fail again)" : again) << "\nshortest failing sequence ("
               << shortest.size() << " of " << steps.size() << " steps):";
        for (size_t i = 0; i < described.size(); ++i) report << "\n  " << i + 1 << ". " << described[i];
        // One failing case shortened is enough: the cases after it are not run.
        FAIL() << report.str();
    });
}

} // namespace
