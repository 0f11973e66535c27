// The opening panel: the product mark, "Opening your data…" and an indeterminate track.
import { useTexts } from "../language";
import { ProductMark } from "../frame/ProductMark";

export function OpeningPanel() {
  const t = useTexts();
  return (
    <section class="panel" data-panel="opening">
      <ProductMark large />
      <p class="panel__body" role="status">
        {t()("boot.opening")}
      </p>
      <div class="track track--indeterminate" aria-hidden="true">
        <span class="track__bar" />
      </div>
    </section>
  );
}
