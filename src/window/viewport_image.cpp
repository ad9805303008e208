/*
 * Shows the renderer's texture as an item in the Qt Quick scene without copying or owning it. Once
 * its markup is complete, the item registers with the current AppWindow and copies each new
 * viewport image on the change signal. Each copy schedules a repaint, and updatePaintNode then
 * turns the stored image into a textured node that it reuses between frames. wrap_viewport_texture
 * stands in front of this path and turns down a null, non-RGBA8 or empty texture.
 */
#include "window/window.hpp"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QtGui/private/qrhi_p.h>
#include <QtQuick/private/qsgplaintexture_p.h>

namespace vx {

namespace {

// The node keeps the non-owning QSGTexture wrapper of the renderer's texture.
class ViewportNode : public QSGSimpleTextureNode {
public:
    std::unique_ptr<QSGPlainTexture> wrapper;
    QRhiTexture* wrapped = nullptr;
};

}  // namespace

Result<ViewportTexture, QString> wrap_viewport_texture(QRhiTexture* texture) {
    if (!texture) return Err{QStringLiteral("нет текстуры")};
    if (texture->format() != QRhiTexture::RGBA8) return Err{QStringLiteral("неподдерживаемый формат текстуры")};
    const QSize size = texture->pixelSize();
    if (size.isEmpty()) return Err{QStringLiteral("пустая текстура")};
    return ViewportTexture{texture, size};
}

ViewportImage::ViewportImage(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

ViewportImage::~ViewportImage() {
    // Another item may have registered since, and its registration must outlast this one.
    if (app_ && app_->viewport_item() == this) app_->set_viewport_item(nullptr);
}

void ViewportImage::componentComplete() {
    QQuickItem::componentComplete();
    follow_app();
}

void ViewportImage::follow_app() {
    app_ = AppWindow::current();
    if (!app_) return;
    app_->set_viewport_item(this);
    image_ = app_->get_viewport_image();
    connect(app_, &AppWindow::viewport_imageChanged, this, [this] {
        if (!app_) return;
        image_ = app_->get_viewport_image();
        update();
    });
    update();
}

void ViewportImage::releaseResources() {}

QSGNode* ViewportImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<ViewportNode*>(old);
    if (!image_.texture || width() <= 0 || height() <= 0) {
        // The scene graph forgets the old node when it gets null, so the node has to be deleted
        // here.
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new ViewportNode;
        // The node must not delete the texture, which its unique_ptr already frees.
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
    }
    // The wrapper is rebuilt only for another texture or size; the same texture at 800 by 600
    // again keeps it.
    if (node->wrapped != image_.texture || !node->wrapper || node->wrapper->textureSize() != image_.size) {
        auto wrapper = std::make_unique<QSGPlainTexture>();
        wrapper->setOwnsTexture(false);
        wrapper->setTexture(image_.texture);
        wrapper->setTextureSize(image_.size);
        wrapper->setHasAlphaChannel(true);
        node->setTexture(wrapper.get());
        node->wrapper = std::move(wrapper);  // the previous wrapper goes only after the node let go of it
        node->wrapped = image_.texture;
    }
    bool y_up = false;
    if (QQuickWindow* w = window()) {
        if (QSGRendererInterface* ri = w->rendererInterface()) {
            auto* rhi = static_cast<QRhi*>(ri->getResource(w, QSGRendererInterface::RhiResource));
            y_up = rhi && rhi->isYUpInFramebuffer();
        }
    }
    // Where the framebuffer's Y axis points up, as in OpenGL, the rendered image lies bottom row
    // first and has to be flipped.
    mirrored_ = y_up;
    node->setTextureCoordinatesTransform(y_up ? QSGSimpleTextureNode::MirrorVertically
                                              : QSGSimpleTextureNode::NoTransform);
    node->setRect(boundingRect());
    return node;
}

}  // namespace vx
