// One token refresh for a client's 401s: every 401 that arrives while a refresh runs waits for that one, and a
// 401 that comes back after another request's refresh already finished (the token it was sent with is no
// longer the current one) retries with the new token instead of refreshing again.

export type RefreshGate<O> = (sentWith: string | null) => Promise<O>;

export function createRefreshGate<O>(token: () => string | null | Promise<string | null>, refresh: () => Promise<O>, renewed: O): RefreshGate<O> {
  let refreshing: Promise<O> | null = null;
  return async (sentWith) => {
    if (refreshing) return refreshing;
    const latest = await token();
    if (refreshing) return refreshing;
    if (latest !== null && latest !== sentWith) return renewed;
    refreshing = Promise.resolve()
      .then(refresh)
      .finally(() => (refreshing = null));
    return refreshing;
  };
}
