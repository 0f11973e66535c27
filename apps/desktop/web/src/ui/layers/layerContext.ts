// The window's layer stack, for the components that open layers.
import { createContext, useContext } from "solid-js";
import type { LayerStack } from "./layerStack";

export const LayerContext = createContext<LayerStack>();

export function useLayers(): LayerStack {
  const layers = useContext(LayerContext);
  if (!layers) throw new Error("no layer stack: render inside <LayerContext.Provider>");
  return layers;
}

let nextLayer = 1;
/** A fresh layer id. */
export const layerId = (prefix: string) => `${prefix}-${nextLayer++}`;
