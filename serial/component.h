// A minimal owner base: an owner destroys the components it owns.
#pragma once

#include <cstdint>
#include <vector>

namespace serial {

class TObject {
 public:
  virtual ~TObject() = default;
};

enum class TComponentStateFlag : std::uint8_t { csDesigning = 1 };

// A component given an owner must be created with new, because the owner deletes whatever is still
// registered when it is destroyed.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_) owner_->owned_.push_back(this);
  }
  ~TComponent() override {
    // Leaving the owner's list first keeps a component deleted early from being deleted again by
    // its owner.
    if (owner_) std::erase(owner_->owned_, this);
    while (!owned_.empty()) {
      TComponent* child = owned_.back();
      // The child is unlinked on both sides before the delete, so its destructor does not touch
      // this list. Children go in reverse order of registration.
      owned_.pop_back();
      child->owner_ = nullptr;
      delete child;
    }
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  bool Designing() const { return designing_; }
  void SetDesigning(bool designing) { designing_ = designing; }

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
  bool designing_ = false;
};

}  // namespace serial
