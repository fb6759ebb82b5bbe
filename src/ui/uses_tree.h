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
enum NodeImage { imgNone = -1, imgGroup = 1, imgImportedAddr = 5, imgImportedType = 6, imgUnit = 8 };

// Roles under which every node keeps its image and selected image.
inline constexpr int ImageIndexRole = Qt::UserRole + 1;
inline constexpr int SelectedImageIndexRole = Qt::UserRole + 2;

using UnitRef = std::shared_ptr<const UnitSummary>;

// What a node made for structure carries; imported names carry none.
struct tTreeNodeData {
  bool Expanded = false;  // "Uses" nodes: the level below has been built
  TNodeKind NodeKind;
  UnitRef NodeUnit;  // used units: the unit, or none when it cannot be loaded
};

// A node the tree creates for structure: "Uses", a group or a used unit.
class UsesTreeNode : public QTreeWidgetItem, public tTreeNodeData {
 public:
  UsesTreeNode(QTreeWidgetItem* Parent, TNodeKind Kind, const QString& Text);
};

class UsesTree : public QTreeWidget {
  Q_OBJECT
 public:
  // Loads a used unit the way a unit of FromFile finds it; none when it is
  // not found, of another generation or of another stamp than the one the
  // using unit recorded (where the generation has stamps), as the listing
  // decides.
  using UnitLoader = std::function<std::optional<UnitSummary>(const std::string& Name, int32_t Version, uint32_t Stamp,
                                                              const std::string& FromFile)>;

  explicit UsesTree(QWidget* Parent = nullptr);

  void setLoader(UnitLoader L) { loader_ = std::move(L); }
  void setShowImpNames(bool On) { showImpNames_ = On; }
  // Units already loaded for the next tree (by the listing thread), keyed as
  // by CacheKey; they are taken instead of loading again.
  void setPreloaded(std::map<std::string, std::optional<UnitSummary>> Units);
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
  UnitRef loadUnit(const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile);
  static void setImages(QTreeWidgetItem* Item, int Image, int Selected);

  UnitLoader loader_;
  bool showImpNames_ = true;
  int loads_ = 0;
  // Units of this tree by CacheKey: each used unit is read once per tree.
  std::map<std::string, UnitRef> loaded_;
  std::map<std::string, bool> missing_;
};

}  // namespace morvia::ui
