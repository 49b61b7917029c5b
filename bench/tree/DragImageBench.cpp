// The tree's drag image moving with the mouse: small moves, which restore and take only the
// strips the picture uncovers and covers, beside the same moves each restoring and retaking the
// whole area, and beside the common controls' own drag image (ImageList_DragMove) on the same
// path, all on the screen.
#include "TreeBench.h"

#include "VirtualTrees.h"

#include <commctrl.h>

#include <cstdio>

namespace {

// The tree's default drag image size.
constexpr int32_t ImageWidth = 200, ImageHeight = 350, Steps = 200;

// Back and forth along a diagonal by a few pixels per step, as a hand moves the mouse.
POINT StepPoint(POINT origin, int32_t step)
{
    const int32_t phase = step % 100, offset = phase < 50 ? phase : 100 - phase;
    return POINT{origin.x + 3 * offset, origin.y + 2 * offset};
}

void RunDragImage(const TBenchOptions& options, TForm& form)
{
    TVirtualStringTree tree;   // drag images belong to a tree; the first one sets up the blender
    TBitmap image(ImageWidth, ImageHeight, pf32bit);
    image.Canvas().Brush().SetColor(clHighlight);
    image.Canvas().FillRect(RECT{0, 0, ImageWidth, ImageHeight});
    const POINT origin = form.ClientToScreen(POINT{10, 10});
    auto ownMoves = [&](bool whole) {
        TVTDragImage dragImage(&tree);
        dragImage.SetTransparency(200);
        dragImage.SetFade(true);
        dragImage.PrepareDrag(image, origin, origin, nullptr);
        dragImage.ShowDragImage();
        for (int32_t step = 1; step <= Steps; ++step) dragImage.DragTo(StepPoint(origin, step), whole);
        dragImage.EndDrag();
    };
    const double strips = BestOf(options.Repeats, [&] { ownMoves(false); });
    const double whole = BestOf(options.Repeats, [&] { ownMoves(true); });

    HIMAGELIST list = ImageList_Create(ImageWidth, ImageHeight, ILC_COLOR32, 1, 0);
    auto* copy = static_cast<HBITMAP>(CopyImage(image.Handle(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ImageList_Add(list, copy, nullptr);
    DeleteObject(copy);
    const double peer = BestOf(options.Repeats, [&] {
        ImageList_BeginDrag(list, 0, 0, 0);
        ImageList_DragEnter(nullptr, origin.x, origin.y);
        for (int32_t step = 1; step <= Steps; ++step) {
            const POINT p = StepPoint(origin, step);
            ImageList_DragMove(p.x, p.y);
        }
        ImageList_DragLeave(nullptr);
        ImageList_EndDrag();
    });
    ImageList_Destroy(list);

    std::printf("Drag image %d x %d, %d moves of a few pixels (best of %d)\n", ImageWidth, ImageHeight, Steps,
                options.Repeats);
    std::printf("  own drag image, strips:        %8.3f ms per move\n", strips / Steps);
    std::printf("  own drag image, whole area:    %8.3f ms per move  (strips: %.2fx the speed)\n", whole / Steps,
                whole / strips);
    std::printf("  image list drag (ImageList):   %8.3f ms per move  (strips take %.2fx its time)\n", peer / Steps,
                strips / peer);
}

} // namespace

TREE_BENCH_SECTION(DragImage, RunDragImage);
