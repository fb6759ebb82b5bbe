#include "ui/uses_tree.h"

#include <QHeaderView>

#include "ui/node_images.h"

namespace morvia::ui {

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
  header()->setStretchLastSection(false);
  connect(this, &QTreeWidget::itemExpanded, this, &UsesTree::TreeViewExpanding);
}

void UsesTree::setImages(QTreeWidgetItem* Item, int Image, int Selected) {
  Item->setData(0, ImageIndexRole, Image);
  Item->setData(0, SelectedImageIndexRole, Selected);
  Item->setIcon(0, NodeIcon(Image, Selected));
}

void UsesTree::setPreloaded(std::map<std::string, std::optional<UnitSummary>> Units) {
  loaded_.clear();
  missing_.clear();
  for (auto& [key, unit] : Units) {
    if (unit)
      loaded_[key] = std::make_shared<const UnitSummary>(std::move(*unit));
    else
      missing_[key] = true;
  }
}

std::string UsesTree::CacheKey(const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile) {
  std::string key;
  for (char c : Name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Units are found relative to the folder of the file that uses them.
  std::string dir = FromFile;
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  return key + '\n' + std::to_string(Version) + '\n' + std::to_string(Stamp) + '\n' + dir;
}

UnitRef UsesTree::loadUnit(const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile) {
  std::string key = CacheKey(Name, Version, Stamp, FromFile);
  if (auto it = loaded_.find(key); it != loaded_.end()) return it->second;
  if (missing_.count(key)) return nullptr;
  std::optional<UnitSummary> u;
  if (loader_) {
    ++loads_;
    u = loader_(Name, Version, Stamp, FromFile);
  }
  if (!u) {
    missing_[key] = true;
    return nullptr;
  }
  UnitRef ref = std::make_shared<const UnitSummary>(std::move(*u));
  loaded_[key] = ref;
  return ref;
}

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
  root->setExpanded(true);
}

void UsesTree::AddUsesNodes(const UnitRef& Unit, QTreeWidgetItem* Parent) {
  if (Unit->Uses.empty()) return;
  auto* uses = new UsesTreeNode(Parent, TNodeKind::Uses, QStringLiteral("Uses"));
  setImages(uses, imgNone, imgGroup);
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
    setImages(node, imgUnit, imgUnit);
    node->NodeUnit = loadUnit(used.Name, Unit->Version, used.Stamp, Unit->FileName);
    if (showImpNames_) AddImportNodes(node, used.Imports);
  }
}

void UsesTree::AddImportNodes(QTreeWidgetItem* Node, const std::vector<ImportedName>& Imports) {
  // The imported addresses and types, up to the first entry of another
  // kind (the entries of a DLL block are no imported names).
  for (const ImportedName& imp : Imports) {
    if (imp.Kind != 'A' && imp.Kind != 'T') break;
    auto* item = new QTreeWidgetItem(Node, QStringList{QString::fromStdString(imp.Name)});
    int image = imp.Kind == 'A' ? imgImportedAddr : imgImportedType;
    setImages(item, image, image);
  }
}

void UsesTree::TreeViewExpanding(QTreeWidgetItem* Node) {
  auto* uses = dynamic_cast<UsesTreeNode*>(Node);
  if (!uses || uses->NodeKind != TNodeKind::Uses || uses->Expanded || uses->childCount() == 0) return;
  uses->Expanded = true;
  for (int g = 0; g < uses->childCount(); ++g) {
    auto* group = dynamic_cast<UsesTreeNode*>(uses->child(g));
    if (!group ||
        (group->NodeKind != TNodeKind::InterfaceGroup && group->NodeKind != TNodeKind::ImplementationGroup))
      continue;
    for (int u = 0; u < group->childCount(); ++u) {
      auto* unitNode = dynamic_cast<UsesTreeNode*>(group->child(u));
      if (unitNode && unitNode->NodeKind == TNodeKind::UsedUnit && unitNode->NodeUnit)
        BuildUsesTree(unitNode, unitNode->NodeUnit);
    }
  }
}

}  // namespace morvia::ui
