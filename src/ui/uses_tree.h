// The tree of used units: the shown unit at the root, a "Uses" node with the
// "Interface" and "Implementation" groups (in the order of their first unit),
// a node per used unit, loaded when the node is built, and the names imported
// from it. Expanding a "Uses" node builds the level below its units, one step
// ahead of the user and only once.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "listing/listing_api.h"

namespace morvia::ui {

enum class TNodeKind : uint8_t { Uses = 1, InterfaceGroup = 2, ImplementationGroup = 3, UsedUnit = 4 };

// Indices of the node images.
enum NodeImage { imgNone = -1, imgGroup = 1, imgImportedAddr = 5, imgImportedType = 6, imgUnit = 8, imgMissingUnit = 9 };

// Roles under which every node keeps its image and selected image.
inline constexpr int ImageIndexRole = Qt::UserRole + 1;
inline constexpr int SelectedImageIndexRole = Qt::UserRole + 2;

using UnitRef = std::shared_ptr<const UnitSummary>;

// What a node made for structure carries; imported names carry none.
struct tTreeNodeData {
  bool Expanded = false;  // "Uses" nodes: the level below has been built
  TNodeKind NodeKind;
  UnitRef NodeUnit;  // used units: the unit, or none when it cannot be loaded
  // Used units: what the search made of it (the node's picture and tooltip
  // say it when the unit was not taken).
  TUsedUnitState State = TUsedUnitState::NotAsked;
};

// A node the tree creates for structure: "Uses", a group or a used unit.
class UsesTreeNode : public QTreeWidgetItem, public tTreeNodeData {
 public:
  UsesTreeNode(QTreeWidgetItem* Parent, TNodeKind Kind, const QString& Text);
};

class UsesTree : public QTreeWidget {
  Q_OBJECT
 public:
  // Looks up a used unit the way a unit of FromFile finds it: the unit when
  // it is taken as the listing would take it, and otherwise why not (not on
  // the path, another stamp, a file that cannot be read).
  using UnitLoader = std::function<UsedUnitLookup(const std::string& Name, int32_t Version, uint32_t Stamp,
                                                  const std::string& FromFile)>;

  explicit UsesTree(QWidget* Parent = nullptr);

  void setLoader(UnitLoader L) { loader_ = std::move(L); }
  void setShowImpNames(bool On) { showImpNames_ = On; }
  // Units already loaded for the next tree (by the listing thread), keyed as
  // by CacheKey; they are taken instead of loading again.
  void setPreloaded(std::map<std::string, UsedUnitLookup> Units);
  // What became of a used unit, as its node's tooltip says it: why it was not
  // taken, or that it was taken with another stamp than Expected; empty for
  // one taken with its own stamp.
  static QString StateText(const UsedUnitLookup& L, bool Taken, uint32_t Expected);
  static std::string CacheKey(const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile);

  // Without Node: replaces the tree by one for Unit (empty when there is
  // none). With Node: adds Unit's uses below Node.
  void BuildUsesTree(QTreeWidgetItem* Node, const UnitRef& Unit);
  void AddUsesNodes(const UnitRef& Unit, QTreeWidgetItem* Parent);
  void AddImportNodes(QTreeWidgetItem* Node, const std::vector<ImportedName>& Imports);
  void TreeViewExpanding(QTreeWidgetItem* Node);

  // How many used units were asked of the loader (not taken from those
  // already loaded) since the last root was built.
  int loads() const { return loads_; }

 private:
  struct Looked {
    UnitRef Unit;
    UsedUnitLookup Search;  // what the search made of it, without the unit
  };
  const Looked& loadUnit(const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile);
  Looked& keep(const std::string& Key, UsedUnitLookup L);
  static void setImages(QTreeWidgetItem* Item, int Image, int Selected);

  UnitLoader loader_;
  bool showImpNames_ = true;
  int loads_ = 0;
  // Units of this tree by CacheKey: each used unit is read once per tree.
  std::map<std::string, Looked> looked_;
};

}  // namespace morvia::ui
