// A typed reference to a callable, for the callbacks between the parts of a
// run: no allocation, no ownership, one indirect call.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace gazconv {

template <typename Signature>
class FunctionRef;

// Refers to a callable of the signature Result(Arguments...), which must
// outlive the reference: a lambda handed to a call lives until the call ends.
template <typename Result, typename... Arguments>
class FunctionRef<Result(Arguments...)> {
public:
    template <typename Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
                 std::is_invocable_r_v<Result, Callable&, Arguments...>)
    FunctionRef(Callable&& callable) noexcept  // NOLINT: converts implicitly, as std::function does
        : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* target, Arguments... arguments) -> Result {
              return std::invoke(*static_cast<std::remove_reference_t<Callable>*>(target),
                                 std::forward<Arguments>(arguments)...);
          }) {}

    Result operator()(Arguments... arguments) const { return call_(callable_, std::forward<Arguments>(arguments)...); }

private:
    void* callable_;
    Result (*call_)(void*, Arguments...);
};

}  // namespace gazconv
