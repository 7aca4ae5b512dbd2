// The table of window records, the class register, z-order and geometry.
//
// Handles are counted up from a base in steps of four, so they are even (the
// program sets the low bit of a handle for SetForegroundWindow) and a
// destroyed window's handle is never handed out again in the same run. The
// table maps a handle to its record; a handle that is not in the table is no
// window. Z-order is kept as plain vectors of handles, bottom to top: one
// for the top-level windows and one per window for its children. There are
// few windows (the program's two or three, the layer's menu bar, popups and
// boxes), so every walk is linear and allocation-free where it matters.
#include "platform/window/window_tree.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <unordered_map>

#include "platform/scrollbar.h"
#include "platform/text.h"

namespace host {
namespace {

struct Tree {
  std::deque<WindowClass> classes;  // deque: stable addresses
  ATOM nextAtom = 0xC000;
  bool registeringLayer = false;
  std::unordered_map<std::uintptr_t, std::unique_ptr<WindowRecord>> records;
  std::vector<HWND> topLevels;
  std::uintptr_t nextHandle = 0x10000;
  std::uint64_t nextSerial = 1;
};

Tree& WindowTree() {
  static Tree tree;
  return tree;
}

char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameClassName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::vector<HWND>& SiblingsOf(WindowRecord* w) {
  if (w->parent) {
    WindowRecord* p = FindRecord(w->parent);
    assert(p && "a child window's parent must exist while the child is in the tree");
    return p->children;
  }
  return WindowTree().topLevels;
}

bool IsTopmost(HWND h) {
  WindowRecord* w = FindRecord(h);
  return w && (w->exStyle & WS_EX_TOPMOST);
}

void Erase(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// Index at which a window goes to be on top of its non-topmost siblings.
std::size_t TopInsertIndex(const std::vector<HWND>& siblings, bool topmost) {
  if (topmost) return siblings.size();
  std::size_t i = 0;
  while (i < siblings.size() && !IsTopmost(siblings[i])) ++i;
  return i;
}

}  // namespace

WindowClass* FindClass(LPCWSTR nameOrAtom) {
  if (!nameOrAtom) return nullptr;
  if (IS_INTRESOURCE(nameOrAtom)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(nameOrAtom));
    for (WindowClass& c : WindowTree().classes) {
      if (c.atom == atom) return &c;
    }
    return nullptr;
  }
  std::u16string_view name(nameOrAtom, WideLength(nameOrAtom));
  for (WindowClass& c : WindowTree().classes) {
    if (SameClassName(c.name, name)) return &c;
  }
  return nullptr;
}

WindowClass* AddClass(const WNDCLASSW& wc) {
  if (FindClass(wc.lpszClassName)) return nullptr;
  WindowClass c;
  c.name.assign(wc.lpszClassName, WideLength(wc.lpszClassName));
  c.atom = WindowTree().nextAtom++;
  c.style = wc.style;
  c.proc = wc.lpfnWndProc;
  c.instance = wc.hInstance;
  c.icon = wc.hIcon;
  c.background = wc.hbrBackground;
  c.layer = WindowTree().registeringLayer;
  WindowTree().classes.push_back(std::move(c));
  return &WindowTree().classes.back();
}

void SetRegisteringLayerClasses(bool layer) { WindowTree().registeringLayer = layer; }

WindowRecord* FindRecord(HWND hwnd) {
  auto it = WindowTree().records.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == WindowTree().records.end() ? nullptr : it->second.get();
}

WindowRecord* NewRecord() {
  auto record = std::make_unique<WindowRecord>();
  std::uintptr_t value = WindowTree().nextHandle;
  WindowTree().nextHandle += 4;
  record->hwnd = reinterpret_cast<HWND>(value);
  record->serial = WindowTree().nextSerial++;
  WindowRecord* raw = record.get();
  WindowTree().records.emplace(value, std::move(record));
  return raw;
}

void DeleteRecord(HWND hwnd) { WindowTree().records.erase(reinterpret_cast<std::uintptr_t>(hwnd)); }

std::size_t RecordCount() { return WindowTree().records.size(); }

const std::vector<HWND>& TopLevelWindows() { return WindowTree().topLevels; }

void InsertIntoTree(WindowRecord* w) {
  std::vector<HWND>& siblings = SiblingsOf(w);
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(
                                         TopInsertIndex(siblings, (w->exStyle & WS_EX_TOPMOST) != 0)),
                  w->hwnd);
}

void RemoveFromTree(WindowRecord* w) {
  if (w->parent) {
    if (WindowRecord* p = FindRecord(w->parent)) Erase(p->children, w->hwnd);
  } else {
    Erase(WindowTree().topLevels, w->hwnd);
  }
}

void BringToTop(WindowRecord* w) {
  std::vector<HWND>& siblings = SiblingsOf(w);
  Erase(siblings, w->hwnd);
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(
                                         TopInsertIndex(siblings, (w->exStyle & WS_EX_TOPMOST) != 0)),
                  w->hwnd);
  if (w->parent) return;
  // Owned windows stay above their owner, in their present order.
  for (HWND owned : OwnedWindows(w->hwnd)) {
    WindowRecord* o = FindRecord(owned);
    Erase(WindowTree().topLevels, owned);
    WindowTree().topLevels.insert(WindowTree().topLevels.begin() + static_cast<std::ptrdiff_t>(TopInsertIndex(
                                                     WindowTree().topLevels, (o->exStyle & WS_EX_TOPMOST) != 0)),
                         owned);
  }
}

void PlaceBelow(WindowRecord* w, HWND sibling) {
  std::vector<HWND>& siblings = SiblingsOf(w);
  if (std::find(siblings.begin(), siblings.end(), sibling) == siblings.end() || sibling == w->hwnd) return;
  Erase(siblings, w->hwnd);
  siblings.insert(std::find(siblings.begin(), siblings.end(), sibling), w->hwnd);
}

void CollectSubtree(HWND hwnd, std::vector<HWND>* out) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return;
  out->push_back(hwnd);
  for (HWND child : w->children) CollectSubtree(child, out);
}

bool IsInChildTree(HWND hwnd, HWND root) {
  if (!root) return false;
  for (WindowRecord* w = FindRecord(hwnd); w; w = FindRecord(w->parent)) {
    if (w->hwnd == root) return true;
  }
  return false;
}

HWND TopLevelOf(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  while (w && w->parent) w = FindRecord(w->parent);
  return w ? w->hwnd : nullptr;
}

std::vector<HWND> OwnedWindows(HWND hwnd) {
  std::vector<HWND> result;
  for (HWND top : WindowTree().topLevels) {
    for (WindowRecord* w = FindRecord(top); w && w->owner; w = FindRecord(w->owner)) {
      if (w->owner == hwnd) {
        result.push_back(top);
        break;
      }
    }
  }
  return result;
}

int ClientWidth(const WindowRecord& w) {
  int width = w.rect.right - w.rect.left - (w.frameScrollBar ? kScrollBarWidth : 0);
  return width > 0 ? width : 0;
}

int ClientHeight(const WindowRecord& w) {
  int height = w.rect.bottom - w.rect.top;
  return height > 0 ? height : 0;
}

POINT ClientOriginOnScreen(const WindowRecord& w) {
  POINT origin{w.rect.left, w.rect.top};
  for (WindowRecord* p = FindRecord(w.parent); p; p = FindRecord(p->parent)) {
    origin.x += p->rect.left;
    origin.y += p->rect.top;
  }
  return origin;
}

RECT WindowRectOnScreen(const WindowRecord& w) {
  POINT o = ClientOriginOnScreen(w);
  return RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
}

bool IsShown(const WindowRecord& w) {
  for (const WindowRecord* p = &w; p; p = FindRecord(p->parent)) {
    if (!(p->style & WS_VISIBLE) || p->destroying) return false;
  }
  return true;
}

RECT VisibleScreenRect(const WindowRecord& w) {
  RECT r = WindowRectOnScreen(w);
  for (WindowRecord* p = FindRecord(w.parent); p; p = FindRecord(p->parent)) {
    POINT o = ClientOriginOnScreen(*p);
    r = Intersect(r, RECT{o.x, o.y, o.x + ClientWidth(*p), o.y + ClientHeight(*p)});
  }
  return Intersect(r, RECT{0, 0, ScreenWidth(), ScreenHeight()});
}

namespace {

// The deepest shown window under p among siblings (top first), or null.
HWND HitAmong(const std::vector<HWND>& siblings, POINT p) {
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
    WindowRecord* w = FindRecord(*it);
    if (!w || !IsShown(*w) || !Contains(VisibleScreenRect(*w), p)) continue;
    if (w->style & WS_DISABLED) return nullptr;
    POINT o = ClientOriginOnScreen(*w);
    RECT client{o.x, o.y, o.x + ClientWidth(*w), o.y + ClientHeight(*w)};
    if (Contains(client, p)) {
      if (HWND child = HitAmong(w->children, p)) return child;
    }
    return w->hwnd;
  }
  return nullptr;
}

}  // namespace

HWND WindowAtPoint(POINT screen) {
  const std::vector<HWND>& tops = WindowTree().topLevels;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    WindowRecord* w = FindRecord(*it);
    if (!w || !IsShown(*w) || !Contains(VisibleScreenRect(*w), screen)) continue;
    if (w->style & WS_DISABLED) return nullptr;
    POINT o = ClientOriginOnScreen(*w);
    RECT client{o.x, o.y, o.x + ClientWidth(*w), o.y + ClientHeight(*w)};
    if (Contains(client, screen)) {
      if (HWND child = HitAmong(w->children, screen)) return child;
    }
    return w->hwnd;
  }
  return nullptr;
}

}  // namespace host
