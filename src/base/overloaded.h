// An overload set of callables, for std::visit over a variant: a variant
// alternative that no callable takes fails to compile.
#pragma once

namespace rv {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace rv
