/*
 * Builds a tree of the units a unit uses, split into interface and implementation groups, and
 * deepens it as the user opens it. Building a level looks up each used unit through a cache, which
 * calls the loader on a miss and also remembers failures. The nodes share the loaded summaries
 * with the cache. Opening a "Uses" node adds the next level below the units it lists, so units
 * that use each other in a circle cause no endless build.
 */
#include "ui/uses_tree.h"

#include <QHeaderView>

#include "ui/node_images.h"

namespace morvia::ui {

// The kind is also stored in the item type, offset by UserType to stay clear of Qt's own values.
// The root and the imported names are plain items, so a dynamic_cast to this class tells them
// apart.
UsesTreeNode::UsesTreeNode(QTreeWidgetItem* Parent, TNodeKind Kind, const QString& Text)
    : QTreeWidgetItem(Parent, QStringList{Text}, QTreeWidgetItem::UserType + static_cast<int>(Kind)),
      tTreeNodeData{false, Kind, nullptr} {}

UsesTree::UsesTree(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(19);
  setIconSize(QSize(16, 16));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Long names scroll instead of being cut.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // A stretched last section would follow the width of the view and leave nothing to scroll.
  header()->setStretchLastSection(false);
  connect(this, &QTreeWidget::itemExpanded, this, &UsesTree::TreeViewExpanding);
}

void UsesTree::setImages(QTreeWidgetItem* Item, int Image, int Selected) {
  Item->setData(0, ImageIndexRole, Image);
  Item->setData(0, SelectedImageIndexRole, Selected);
  Item->setIcon(0, NodeIcon(Image, Selected));
}

// Replaces the whole cache. The keys must have the form that CacheKey makes, or loadUnit will not
// find the entries.
void UsesTree::setPreloaded(std::map<std::string, UsedUnitLookup> Units) {
  looked_.clear();
  for (auto& [key, lookup] : Units) keep(key, std::move(lookup));
}

// The tooltip of a used unit, empty when there is nothing to report. Taken tells whether its
// summary was loaded in spite of another stamp.
QString UsesTree::StateText(const UsedUnitLookup& L, bool Taken, uint32_t Expected) {
  const QString file = QString::fromStdString(L.File);
  // Pads to eight digits: 0x1A2B becomes "$00001A2B".
  const auto hex = [](uint32_t V) { return QStringLiteral("$%1").arg(V, 8, 16, QChar('0')).toUpper(); };
  switch (L.State) {
    case TUsedUnitState::Found:
    case TUsedUnitState::NotAsked:
      return QString();
    case TUsedUnitState::OtherStamp:
      return Taken ? QObject::tr("%1: stamp %2, expected %3; its names are taken by name (Ignore stamps)")
                          .arg(file, hex(L.FoundStamp), hex(Expected))
                    : QObject::tr("%1: another stamp (%2, expected %3); not taken unless Ignore stamps is on")
                          .arg(file, hex(L.FoundStamp), hex(Expected));
    case TUsedUnitState::NotOnPath:
      return QObject::tr("Not found beside the unit or on the library search path (Options)");
    case TUsedUnitState::Unreadable:
      return QObject::tr("%1 cannot be read: %2")
          .arg(file, L.Error ? QString::fromStdString(L.Error->ClassName + ": " + L.Error->Message)
                             : QObject::tr("not a unit of this generation"));
  }
  return QString();
}

UsesTree::Looked& UsesTree::keep(const std::string& Key, UsedUnitLookup L) {
  Looked k;
  if (L.Unit) k.Unit = std::make_shared<const UnitSummary>(std::move(*L.Unit));
  // Moving from the optional's value leaves the optional engaged, so it is reset to keep no hollow
  // summary in the stored lookup.
  L.Unit.reset();
  k.Search = std::move(L);
  return looked_[Key] = std::move(k);
}

std::string UsesTree::CacheKey(const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile) {
  std::string key;
  // Lower-cases ASCII letters only, so spellings that differ in their case share one entry.
  // "SysUtils", version 1, stamp 16, used from "/a/b.x", gives "sysutils", "1", "16" and "/a",
  // joined by line breaks.
  for (char c : Name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Units are found relative to the folder of the file that uses them.
  std::string dir = FromFile;
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  return key + '\n' + std::to_string(Version) + '\n' + std::to_string(Stamp) + '\n' + dir;
}

const UsesTree::Looked& UsesTree::loadUnit(const std::string& Name, int32_t Version, uint32_t Stamp,
                                           const std::string& FromFile) {
  std::string key = CacheKey(Name, Version, Stamp, FromFile);
  if (auto it = looked_.find(key); it != looked_.end()) return it->second;
  UsedUnitLookup l;
  // Without a loader the blank lookup is cached too. As with a failed load, the same key is not
  // tried again until setPreloaded clears the cache.
  if (loader_) {
    ++loads_;
    l = loader_(Name, Version, Stamp, FromFile);
  }
  return keep(key, std::move(l));
}

// Works in two ways: with a Node it adds the uses of Unit below it, and with a null Node it
// rebuilds the tree from Unit, where a null Unit leaves it empty. The cache outlives a rebuild;
// only the count of loads starts again.
void UsesTree::BuildUsesTree(QTreeWidgetItem* Node, const UnitRef& Unit) {
  if (Node) {
    if (Unit) AddUsesNodes(Unit, Node);
    return;
  }
  collapseAll();
  clear();
  loads_ = 0;
  if (!Unit) return;
  auto* root = new QTreeWidgetItem(this, QStringList{QString::fromStdString(Unit->Name)});
  setImages(root, imgNone, imgGroup);
  AddUsesNodes(Unit, root);
  // This fires itemExpanded, but the root is no UsesTreeNode, so TreeViewExpanding ignores it and
  // the "Uses" node below stays closed.
  root->setExpanded(true);
}

void UsesTree::AddUsesNodes(const UnitRef& Unit, QTreeWidgetItem* Parent) {
  if (Unit->Uses.empty()) return;
  auto* uses = new UsesTreeNode(Parent, TNodeKind::Uses, QStringLiteral("Uses"));
  setImages(uses, imgNone, imgGroup);
  // Each group is created with its first unit, so a section that uses nothing shows no empty
  // group.
  UsesTreeNode* interfaceGroup = nullptr;
  UsesTreeNode* implementationGroup = nullptr;
  for (const UsedUnitSummary& used : Unit->Uses) {
    UsesTreeNode* group;
    if (used.Section == 0) {
      if (!interfaceGroup) {
        interfaceGroup = new UsesTreeNode(uses, TNodeKind::InterfaceGroup, QStringLiteral("Interface"));
        setImages(interfaceGroup, imgGroup, imgNone);
      }
      group = interfaceGroup;
    } else {
      if (!implementationGroup) {
        implementationGroup =
            new UsesTreeNode(uses, TNodeKind::ImplementationGroup, QStringLiteral("Implementation"));
        setImages(implementationGroup, imgNone, imgGroup);
      }
      group = implementationGroup;
    }
    auto* node = new UsesTreeNode(group, TNodeKind::UsedUnit, QString::fromStdString(used.Name));
    // Looks for the used unit in the version of the unit that uses it, with the stamp recorded
    // there, starting from that unit's file.
    const Looked& l = loadUnit(used.Name, Unit->Version, used.Stamp, Unit->FileName);
    node->NodeUnit = l.Unit;
    node->State = l.Search.State;
    const int image = l.Unit ? imgUnit : imgMissingUnit;
    setImages(node, image, image);
    if (!l.Unit) node->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    node->setToolTip(0, StateText(l.Search, l.Unit != nullptr, used.Stamp));
    if (showImpNames_) AddImportNodes(node, used.Imports);
  }
}

void UsesTree::AddImportNodes(QTreeWidgetItem* Node, const std::vector<ImportedName>& Imports) {
  // The imported addresses and types, up to the first entry of another
  // kind (the entries of a DLL block are no imported names).
  for (const ImportedName& imp : Imports) {
    // Ends the list rather than skipping an entry: kinds A, T, X, A give two items.
    if (imp.Kind != 'A' && imp.Kind != 'T') break;
    auto* item = new QTreeWidgetItem(Node, QStringList{QString::fromStdString(imp.Name)});
    int image = imp.Kind == 'A' ? imgImportedAddr : imgImportedType;
    setImages(item, image, image);
  }
}

void UsesTree::TreeViewExpanding(QTreeWidgetItem* Node) {
  auto* uses = dynamic_cast<UsesTreeNode*>(Node);
  // The Expanded flag lets each "Uses" node be filled once; without it, closing and opening the
  // node would add the same children again.
  if (!uses || uses->NodeKind != TNodeKind::Uses || uses->Expanded || uses->childCount() == 0) return;
  uses->Expanded = true;
  for (int g = 0; g < uses->childCount(); ++g) {
    auto* group = dynamic_cast<UsesTreeNode*>(uses->child(g));
    if (!group ||
        (group->NodeKind != TNodeKind::InterfaceGroup && group->NodeKind != TNodeKind::ImplementationGroup))
      continue;
    for (int u = 0; u < group->childCount(); ++u) {
      auto* unitNode = dynamic_cast<UsesTreeNode*>(group->child(u));
      // Units that could not be loaded have no summary and stay without children of this kind.
      if (unitNode && unitNode->NodeKind == TNodeKind::UsedUnit && unitNode->NodeUnit)
        BuildUsesTree(unitNode, unitNode->NodeUnit);
    }
  }
}

}  // namespace morvia::ui
