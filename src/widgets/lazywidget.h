// A top-level window that is made on its first use: a window the start does not
// show (a prompt most sessions never see) costs nothing until it is wanted.
#pragma once

#include <memory>

template <typename T>
class LazyWidget
{
public:
    T *get() const
    {
        if (!mWidget)
            mWidget = std::make_unique<T>(nullptr);
        return mWidget.get();
    }
    T *operator->() const { return get(); }

private:
    mutable std::unique_ptr<T> mWidget;
};
